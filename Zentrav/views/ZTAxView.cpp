#include "views/CAxCntrItem.h" // first: the control's header includes the dispatch adapter
#include "views/CAxSink.h"
#include "views/CVistrelWrapper.h"
#include "views/ZTAxView.h"

#include "com/stream.h"
#include "engine/ZTFFTBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "model/ZTUpdateHint.h"
#include "uicore/uiservices.h"
#include "views/CAxTrace.h"
#include "views/ZTAxChildFrm.h"
#include "views/ZTView.h"
#include "vorngraphics.h"
#include "win/sinks.h"
#include "win/wait.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

// Set while any spectrum view is inside its feed: a second feed (another view, or this one
// re-entered through a message a control call pumped) returns at once.
bool g_feeding = false;

// Marks a control window whose paints already go through its view's buffer locks.
constexpr const char kPaintGuarded[] = "ztPaintGuarded";

void ClampBeep() { zt::win::beep(kZTClampBeep); }

// Some widget of the program is inside its paint event, where Qt refuses a synchronous repaint.
// Redraws asked for at once are rare, so the walk over the widgets is cheap.
bool AnyPaintInProgress()
{
    if (zt::ui::ScrollView::paintInProgress())
        return true;
    const QWidgetList widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget* w) { return w->testAttribute(Qt::WA_WState_InPaintEvent); });
}

// Hands the control's paint events to its view, which runs them under the buffers' locks.
class ControlPaintFilter final : public QObject {
public:
    ControlPaintFilter(QObject* owner, std::function<bool(QObject*, QEvent*)> paint)
        : QObject(owner), paint_(std::move(paint))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::Paint && paint_(watched, event);
    }

private:
    std::function<bool(QObject*, QEvent*)> paint_;
};

} // namespace

ZTAxView::ZTAxView() : m_self(handle())
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    RegisterCommands();
}

ZTAxView::~ZTAxView()
{
    SetAlive(false);
    markDead();
    OnDestroy();
    ZTAxGetViewBars().RemoveDisplayBar(this);
    m_displayBar.reset();
    ReleasePainted();
}

ZTSystem* ZTAxView::GetSystem() const { return dynamic_cast<ZTSystem*>(document()); }

// ---- guards --------------------------------------------------------------------------------------

bool ZTAxView::HasControl() const { return m_item && m_item->GetObject(); }

ComPtr<IDispatch> ZTAxView::ControlDispatch() const { return HasControl() ? m_item->GetDispatch() : nullptr; }

ComPtr<IVornGraphics> ZTAxView::Graphics(CVistrelWrapper& control) const
{
    ComPtr<IDispatch> d = control.GetGraphics();
    ComPtr<IVornGraphics> g;
    if (d)
        d->QueryInterface(IID_IVornGraphics, g.putVoid());
    return g;
}

ComPtr<IVornBuffer> ZTAxView::UnmarshalData(CAxTrace* trace)
{
    ComPtr<IStream> stream = trace->GetFFTBuffer()->MarshalDataBuffer();
    if (!stream)
        return nullptr;
    ComPtr<IVornBuffer> data;
    if (FAILED(CoGetInterfaceAndReleaseStream(stream.detach(), IID_IVornBuffer, data.putVoid())))
        return nullptr;
    return data;
}

// ---- scale and appearance ------------------------------------------------------------------------

double ZTAxView::GetGraphicsLimit(HRESULT (IVornGraphics::*get)(double*), double fallback)
{
    if (!HasControl())
        return fallback;
    CVistrelWrapper control(ControlDispatch().get());
    double v = 0.0;
    if (ComPtr<IVornGraphics> g = Graphics(control))
        (g.get()->*get)(&v);
    return v;
}

void ZTAxView::SetGraphicsLimit(HRESULT (IVornGraphics::*put)(double), double v)
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    if (ComPtr<IVornGraphics> g = Graphics(control))
        (g.get()->*put)(v);
    OnErase();
}

double ZTAxView::GetVerticalMinimum() { return GetGraphicsLimit(&IVornGraphics::get_Min, 0.0); }

void ZTAxView::SetVerticalMinimum(double v) { SetGraphicsLimit(&IVornGraphics::put_Min, v); }

double ZTAxView::GetVerticalMaximum() { return GetGraphicsLimit(&IVornGraphics::get_Max, 1.0); }

void ZTAxView::SetVerticalMaximum(double v) { SetGraphicsLimit(&IVornGraphics::put_Max, v); }

double ZTAxView::GetHorizontalSpan()
{
    if (!HasControl())
        return 1.0;
    CVistrelWrapper control(ControlDispatch().get());
    double start = 0.0, finish = 0.0;
    if (ComPtr<IVornGraphics> g = Graphics(control)) {
        g->get_Start(&start);
        g->get_Finish(&finish);
    }
    return finish - start;
}

double ZTAxView::GetHorizontalCenter()
{
    if (!HasControl())
        return 0.5;
    CVistrelWrapper control(ControlDispatch().get());
    double start = 0.0, finish = 0.0;
    if (ComPtr<IVornGraphics> g = Graphics(control)) {
        g->get_Start(&start);
        g->get_Finish(&finish);
    }
    return (start + finish) / 2.0;
}

ZTAxView::ShownScan ZTAxView::ScanShownTraces() const
{
    ShownScan scan;
    for (CAxTrace* t : m_traces) {
        if (!t->IsShown())
            continue;
        if (t->HasData())
            scan.hasData = true;
        scan.largestPointCount = std::max(scan.largestPointCount, t->GetNumPoint());
    }
    return scan;
}

void ZTAxView::SetHorizontalSpan(double span)
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    ComPtr<IVornGraphics> g = Graphics(control);
    if (!g)
        return;
    double start = 0.0, finish = 0.0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    const double width = finish - start;
    const double centre = (start + finish) / 2.0;
    const ShownScan scan = ScanShownTraces();
    if (scan.hasData) {
        double startPos = -0.5, finishPos = 0.5;
        g->get_GraphicsStartPos(&startPos);
        g->get_GraphicsFinishPos(&finishPos);
        const double low = (startPos + 0.5) * width + start;
        const double high = (finishPos + 0.5) * width + start;
        if (centre + span / 2.0 > high) {
            ClampBeep();
            span = (high - centre) * 2.0;
        }
        if (centre - span / 2.0 < low) {
            ClampBeep();
            span = (centre - low) * 2.0;
        }
        if (scan.largestPointCount > 0) {
            const double narrowest = high * 10.0 / static_cast<double>(scan.largestPointCount);
            if (span < narrowest) {
                ClampBeep();
                span = narrowest;
            }
        }
    }
    if (width != 0.0)
        g->SetHorScalePos(-span / width / 2.0, span / width / 2.0);
    OnErase();
}

void ZTAxView::SetHorizontalCenter(double c)
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    ComPtr<IVornGraphics> g = Graphics(control);
    if (!g)
        return;
    double start = 0.0, finish = 0.0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    const double width = finish - start;
    const double oldCentre = (start + finish) / 2.0;
    const ShownScan scan = ScanShownTraces();
    if (scan.hasData && scan.largestPointCount > 0) {
        double startPos = -0.5, finishPos = 0.5;
        g->get_GraphicsStartPos(&startPos);
        g->get_GraphicsFinishPos(&finishPos);
        const double low = (startPos + 0.5) * width + start;
        const double high = (finishPos + 0.5) * width + start;
        const double margin = high * 5.0 / static_cast<double>(scan.largestPointCount);
        if (low + margin > c) {
            ClampBeep();
            c = low + margin;
        }
        if (high - margin < c) {
            ClampBeep();
            c = high - margin;
        }
    }
    if (width != 0.0) {
        const double a = (c - oldCentre) / width;
        g->SetHorScalePos(a - 0.5, a + 0.5);
    }
    if (scan.hasData)
        SetHorizontalSpan(GetHorizontalSpan());
    OnErase();
}

std::uint32_t ZTAxView::GetBackColor()
{
    if (!HasControl())
        return 0;
    return CVistrelWrapper(ControlDispatch().get()).GetBackColor();
}

void ZTAxView::SetBackColor(std::uint32_t colour)
{
    if (HasControl())
        CVistrelWrapper(ControlDispatch().get()).SetBackColor(colour);
}

std::uint32_t ZTAxView::GetGridColor()
{
    if (!HasControl())
        return 0;
    return CVistrelWrapper(ControlDispatch().get()).GetGridColor();
}

void ZTAxView::SetGridColor(std::uint32_t colour)
{
    if (HasControl())
        CVistrelWrapper(ControlDispatch().get()).SetGridColor(colour);
}

std::int32_t ZTAxView::GetGridVisible()
{
    if (!HasControl())
        return 1;
    return CVistrelWrapper(ControlDispatch().get()).GetGridVisible();
}

void ZTAxView::SetGridVisible(std::int32_t visible)
{
    if (HasControl())
        CVistrelWrapper(ControlDispatch().get()).SetGridVisible(visible);
}

void ZTAxView::ReadScales(double* vmin, double* vmax, double* span, double* centre)
{
    *vmin = GetVerticalMinimum();
    *vmax = GetVerticalMaximum();
    *span = GetHorizontalSpan();
    *centre = GetHorizontalCenter();
}

// ---- trace list ----------------------------------------------------------------------------------

void ZTAxView::LockTraceList() const
{
    if (ZTSystem* s = GetSystem())
        zt::win::waitOne(s->GetViewsMutex(), zt::win::INFINITE);
}

void ZTAxView::UnlockTraceList() const
{
    if (ZTSystem* s = GetSystem())
        s->GetViewsMutex().release();
}

CAxTrace* ZTAxView::FindTraceBySource(const void* source) const
{
    if (!source)
        return nullptr;
    for (CAxTrace* t : m_traces)
        if (static_cast<const void*>(t->GetSource()) == source)
            return t;
    return nullptr;
}

CAxTrace* ZTAxView::AddTrace(IDirectZentravBuffer* source, int32_t windowType, int32_t fftType, int64_t pointCount,
                             int64_t offset, int32_t averageCount, int32_t averageRunning)
{
    if (source && FindTraceBySource(source)) {
        ZTChannel* channel = source->GetChannel(false);
        const std::string name = channel ? channel->GetName() : std::string();
        std::string description;
        if (channel)
            channel->GetDescription(&description, true);
        zt::ui::messageBox(name + " is already in target window: " + description +
                           " !\nSelect another channel or target window.");
        return nullptr;
    }
    auto* trace = new CAxTrace(this, source, pointCount, offset, fftType, windowType, averageCount, averageRunning);
    LockTraceList();
    m_traces.push_back(trace);
    UnlockTraceList();
    trace->SetPrprtBar(ZTAxGetViewBars().CreateChannelBar(trace));
    if (zt::ui::View* active = zt::ui::activeView())
        if (dynamic_cast<ZTAxChildFrm*>(active->frame()))
            ZTGetSystemServices().SetActiveView(this, true);
    if (m_displayBar)
        m_displayBar->UpdatePages();
    return trace;
}

void ZTAxView::ShowTrace(CAxTrace* trace)
{
    if (!trace)
        return;
    trace->SetVisible(true, true);
    if (HasControl()) {
        CVistrelWrapper control(ControlDispatch().get());
        if (ComPtr<IVornGraphics> g = Graphics(control))
            g->Revise();
    }
    invalidate();
    ZTGetSystemServices().SetActiveView(this, true);
}

void ZTAxView::HideTrace(CAxTrace* trace)
{
    if (!trace)
        return;
    trace->SetVisible(false, true);
    if (HasControl()) {
        ZTFFTBuffer* buffer = trace->GetFFTBuffer();
        if (buffer->Lock(IDirectVornBuffer::kLockShared, zt::win::INFINITE)) {
            if (ComPtr<IVornBuffer> data = UnmarshalData(trace))
                CVistrelWrapper(ControlDispatch().get()).DetachCursorForRemovedChannel(data.get());
            buffer->Unlock(IDirectVornBuffer::kLockShared);
        }
    }
    ZTGetSystemServices().SetActiveView(this, true);
}

void ZTAxView::RemoveTrace(CAxTrace* trace)
{
    if (!trace)
        return;
    onUpdate(nullptr, ZT_HINT_REMOVE_SPECTRUM_TRACE, trace->GetSourceChannel());
}

std::vector<IDirectVornBuffer*> ZTAxView::GetTraceBuffers() const
{
    std::vector<IDirectVornBuffer*> out;
    for (CAxTrace* t : m_traces)
        out.push_back(t->GetFFTBuffer());
    return out;
}

std::vector<IDirectVornBuffer*> ZTAxView::GetShownBuffers() const
{
    std::vector<IDirectVornBuffer*> out;
    for (CAxTrace* t : m_traces)
        if (t->IsShown())
            out.push_back(t->GetFFTBuffer());
    return out;
}

// ---- hints ---------------------------------------------------------------------------------------

void ZTAxView::onUpdate(zt::ui::View*, std::intptr_t hint, void* object)
{
    if (m_destroyed)
        return;
    switch (hint) {
    case ZT_HINT_CHANNEL_REMOVED:
    case ZT_HINT_REMOVE_SPECTRUM_TRACE:
        RemoveTraceOfChannel(static_cast<ZTChannel*>(static_cast<ZTObject*>(object)));
        break;
    case ZT_HINT_COLOR_CHANGED:
        ChangeTraceColour(static_cast<ZTChannel*>(static_cast<ZTObject*>(object)));
        break;
    default:
        break;
    }
}

void ZTAxView::RemoveTraceOfChannel(ZTChannel* channel)
{
    if (!channel)
        return;
    auto it = std::find_if(m_traces.begin(), m_traces.end(),
                           [channel](CAxTrace* t) { return t->GetSourceChannel() == channel; });
    if (it == m_traces.end())
        return;
    CAxTrace* trace = *it;
    ZTFFTBuffer* buffer = trace->GetFFTBuffer();
    // The trace must never outlive its source channel: when the buffer cannot be locked (it is
    // quitting) only the control side is skipped.
    if (buffer->Lock(IDirectVornBuffer::kLockShared, zt::win::INFINITE)) {
        if (HasControl()) {
            CVistrelWrapper control(ControlDispatch().get());
            ComPtr<IVornGraphics> g = Graphics(control);
            if (g) {
                if (ComPtr<IVornBuffer> data = UnmarshalData(trace)) {
                    control.DetachCursorForRemovedChannel(data.get());
                    g->Remove(data.get(), nullptr);
                }
            }
        }
        buffer->Unlock(IDirectVornBuffer::kLockShared);
    }
    if (ZTSystem* system = GetSystem())
        system->RemoveBufferEvent(buffer);
    if (IZTAxChannelBar* bar = trace->GetPrprtBar())
        ZTAxGetViewBars().RemoveChannelBar(bar);
    LockTraceList();
    m_traces.erase(std::find(m_traces.begin(), m_traces.end(), trace));
    UnlockTraceList();
    delete trace;
    if (m_displayBar)
        m_displayBar->UpdatePages();
    if (!m_traces.empty() || !m_closeWhenEmpty) {
        invalidate();
    } else if (auto* frameTarget = dynamic_cast<zt::ui::MessageTarget*>(frame())) {
        // Posted: the frame goes after the hint has reached every view.
        zt::ui::post(frameTarget->handle(), zt::ui::msg::Close);
    }
    m_closeWhenEmpty = true;
}

void ZTAxView::ChangeTraceColour(ZTChannel* channel)
{
    if (!channel)
        return;
    auto it = std::find_if(m_traces.begin(), m_traces.end(),
                           [channel](CAxTrace* t) { return t->GetSourceChannel() == channel; });
    if (it != m_traces.end()) {
        ZTFFTBuffer* buffer = (*it)->GetFFTBuffer();
        if (!buffer->Lock(IDirectVornBuffer::kLockShared, zt::win::INFINITE))
            return;
        ComPtr<IVornBuffer> data = UnmarshalData(*it);
        if (!data) {
            buffer->Unlock(IDirectVornBuffer::kLockShared);
            return;
        }
        data->put_Color(channel->GetColor());
        data = nullptr;
        buffer->Unlock(IDirectVornBuffer::kLockShared);
    }
    RedrawNow();
}

// ---- feeding -------------------------------------------------------------------------------------

void ZTAxView::invalidate() { RequestFeed(); }

void ZTAxView::RequestFeed()
{
    if (!m_destroyed)
        zt::ui::postUnique(m_self, kMsgFeed);
}

void ZTAxView::ReleasePainted()
{
    std::vector<std::function<void()>> done;
    done.swap(m_painted);
    for (auto& p : done)
        if (p)
            p();
}

void ZTAxView::onRedrawRequest(std::function<void()> painted)
{
    const QWindow* win = window()->windowHandle();
    if (m_destroyed || !isVisible() || !win || !win->isExposed() || window()->isMinimized()) {
        if (painted)
            painted();
        return;
    }
    m_painted.push_back(std::move(painted));
    RequestFeed();
}

void ZTAxView::Feed()
{
    // Whatever happens below, the waiters of this round are answered at the end.
    struct Answer {
        ZTAxView* view;
        ~Answer() { view->ReleasePainted(); }
    } answer{this};

    if (m_printing || m_destroyed || !HasControl())
        return;
    ZTSystem* system = GetSystem();
    bool taken = false;
    if (system) {
        const zt::win::WaitResult r = zt::win::waitOne(system->GetChannelListMutex(), 0);
        if (r.kind == zt::win::WaitResult::Kind::Abandoned) {
            system->GetChannelListMutex().release();
            return;
        }
        if (r.failedWait())
            return;
        taken = r.isObject(0);
    }
    if (g_feeding) {
        if (taken)
            system->GetChannelListMutex().release();
        // This view's feed comes again once the running one is over.
        QTimer::singleShot(0, this, [this] { RequestFeed(); });
        return;
    }
    g_feeding = true;

    bool skipped = false;
    {
        CVistrelWrapper control(ControlDispatch().get());
        if (ComPtr<IVornGraphics> g = Graphics(control)) {
            // A graphic keeps the window it took from its first data object; when a spectrum's
            // frequency axis changes (its source's sample rate did), the window follows it.
            bool axisChanged = false;
            double lowest = 0.0, highest = 0.0;
            bool anyFed = false;
            int32_t position = 0;
            for (CAxTrace* trace : m_traces) {
                ++position;
                ZTFFTBuffer* buffer = trace->GetFFTBuffer();
                ZTBufferInfo info;
                if (!buffer->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, kFeedLockMs)) {
                    skipped = true; // busy computing: next round
                    continue;
                }
                ComPtr<IVornBuffer> data = UnmarshalData(trace);
                if (!data) {
                    buffer->Unlock(IDirectVornBuffer::kLockShared);
                    continue;
                }
                double start = 0.0, finish = 0.0;
                data->get_Start(&start);
                data->get_Finish(&finish);
                axisChanged = trace->AxisChanged(start, finish) || axisChanged;
                lowest = anyFed ? std::min(lowest, start) : start;
                highest = anyFed ? std::max(highest, finish) : finish;
                anyFed = true;
                ComPtr<IVornGraphic> graphic;
                g->get_Item(position, graphic.put());
                if (!graphic) {
                    g->Add(data.get(), nullptr);
                } else {
                    graphic->put_Visible(trace->IsShown() ? 1 : 0);
                    graphic->put_Buffer(data.get());
                    graphic = nullptr;
                }
                data = nullptr;
                if (trace->PointCountChanged() && trace->GetSource())
                    if (IZTAxTracePage* page = trace->GetFFTTracePrprtDlg())
                        page->UpdateControls();
                buffer->Unlock(IDirectVornBuffer::kLockShared);
            }
            if (axisChanged && highest > lowest) {
                g->put_Start(lowest);
                g->put_Finish(highest);
            }
        }
    }

    double vmin = 0, vmax = 0, span = 0, centre = 0;
    ReadScales(&vmin, &vmax, &span, &centre);
    if (vmin != m_lastVMin || vmax != m_lastVMax || span != m_lastSpan || centre != m_lastCentre) {
        if (m_displayBar)
            m_displayBar->UpdatePages();
        if (CAxStatusBar* bar = GetStatusBar())
            bar->UpdateSpanCenter();
        m_lastVMin = vmin;
        m_lastVMax = vmax;
        m_lastSpan = span;
        m_lastCentre = centre;
    }

    if (m_item && m_item->IsUIActive())
        if (QWidget* w = m_item->GetInPlaceWindow()) {
            // Qt forbids a synchronous repaint inside another paint.
            if (AnyPaintInProgress())
                w->update();
            else
                w->repaint();
        }

    ZTAxGetViewBars().RedrawWatchTree();
    if (zt::ui::Frame* f = frame())
        f->onUpdateFrameTitle(true);

    if (taken)
        system->GetChannelListMutex().release();
    g_feeding = false;
    ++m_feeds;
    if (skipped && !m_retryPending) {
        m_retryPending = true;
        QTimer::singleShot(kRetryFeedMs, this, [this] {
            m_retryPending = false;
            RequestFeed();
        });
    }
}

bool ZTAxView::PaintUnderBufferLocks(QObject* control, QEvent* paint)
{
    // The spectrum workers resize and refill these buffers under their exclusive locks; the
    // control reads them while it paints.
    std::vector<ZTFFTBuffer*> held;
    bool busy = false;
    for (CAxTrace* trace : m_traces) {
        ZTFFTBuffer* buffer = trace->GetFFTBuffer();
        if (!buffer->Lock(IDirectVornBuffer::kLockShared, kZTPaintLockTimeoutMs)) {
            busy = true;
            break;
        }
        held.push_back(buffer);
    }
    if (!busy)
        control->event(paint); // straight to the control: filters do not see it again
    for (ZTFFTBuffer* buffer : held)
        buffer->Unlock(IDirectVornBuffer::kLockShared);
    if (busy) {
        ++m_skippedPaints;
        if (!m_paintRetryPending) {
            m_paintRetryPending = true;
            QPointer<QWidget> w = qobject_cast<QWidget*>(control);
            QTimer::singleShot(kRetryFeedMs, this, [this, w] {
                m_paintRetryPending = false;
                if (w)
                    w->update();
            });
        }
    }
    return true;
}

void ZTAxView::RedrawNow()
{
    if (m_destroyed)
        return;
    if (g_feeding)
        RequestFeed();
    else
        Feed();
}

void ZTAxView::OnTraceBufferUpdated(IDirectVornBuffer* source)
{
    // Worker thread: the address travels as an identity and is only compared on the GUI thread.
    if (IsAlive())
        zt::ui::postUnique(m_self, kMsgTraceUpdated, reinterpret_cast<std::uintptr_t>(source));
}

void ZTAxView::OnTraceNotice(const void* source)
{
    CAxTrace* trace = FindTraceBySource(source);
    if (!trace)
        return; // the trace went after its worker posted
    RequestFeed();
    if (IZTAxTracePage* page = trace->GetFFTTracePrprtDlg())
        zt::ui::post(zt::ui::mainWindowHandle(), kMsgTracePageUpdated, page->GetHandle().toParam());
}

std::intptr_t ZTAxView::onMessage(const zt::ui::Message& m)
{
    switch (m.msg) {
    case kMsgTraceUpdated:
        if (!m_destroyed)
            OnTraceNotice(reinterpret_cast<const void*>(m.wParam));
        return 0;
    case kMsgFeed:
        if (!m_destroyed)
            Feed();
        else
            ReleasePainted();
        return 0;
    default:
        return ScrollView::onMessage(m);
    }
}

// ---- commands ------------------------------------------------------------------------------------

void ZTAxView::RegisterCommands()
{
    using zt::ui::CmdUI;
    on(ztaxcmd::ZoomIn, [this] { OnZoomIn(); });
    CommandTarget::onUpdate(ztaxcmd::ZoomIn, [this](CmdUI& ui) {
        ui.setCheck(HasControl() && CVistrelWrapper(ControlDispatch().get()).GetMouseMode() == 1 ? 1 : 0);
    });
    on(ztaxcmd::ZoomOut, [this] { OnZoomOut(); });
    CommandTarget::onUpdate(ztaxcmd::ZoomOut, [this](CmdUI& ui) {
        ui.setCheck(HasControl() && CVistrelWrapper(ControlDispatch().get()).GetMouseMode() == 2 ? 1 : 0);
    });
    on(ztaxcmd::Cursor1, [this] { OnCursor(0); });
    CommandTarget::onUpdate(ztaxcmd::Cursor1, [this](CmdUI& ui) {
        ui.setCheck(HasControl() && CVistrelWrapper(ControlDispatch().get()).IsCursorEnabled(0) ? 1 : 0);
    });
    on(ztaxcmd::Cursor2, [this] { OnCursor(1); });
    CommandTarget::onUpdate(ztaxcmd::Cursor2, [this](CmdUI& ui) {
        ui.setCheck(HasControl() && CVistrelWrapper(ControlDispatch().get()).IsCursorEnabled(1) ? 1 : 0);
    });
    on(ztaxcmd::TrackMode, [this] { OnTrackMode(); });
    CommandTarget::onUpdate(ztaxcmd::TrackMode, [this](CmdUI& ui) {
        if (!HasControl()) {
            ui.enable(false);
            ui.setCheck(0);
            return;
        }
        CVistrelWrapper control(ControlDispatch().get());
        const bool both = control.IsCursorEnabled(0) && control.IsCursorEnabled(1);
        ui.enable(both);
        ui.setCheck(both && control.IsTrackModeEnabled() ? 1 : 0);
    });
    on(ztaxcmd::OverdrawMode, [this] { OnOverdrawMode(); });
    CommandTarget::onUpdate(ztaxcmd::OverdrawMode,
             [this](CmdUI& ui) { ui.setCheck(m_persistenceTime == kPersistenceInfinite ? 1 : 0); });
    on(ztaxcmd::EraseDisplay, [this] { OnErase(); });
    CommandTarget::onUpdate(ztaxcmd::EraseDisplay, [this](CmdUI& ui) { ui.enable(m_persistenceTime != kPersistenceOff); });
    // Printing a spectrum view is not offered yet: its commands stay disabled on this view.
    for (zt::ui::CommandId id : {zt::ui::cmd::FilePrint, zt::ui::cmd::FilePrintDirect, zt::ui::cmd::FilePrintPreview})
        CommandTarget::onUpdate(id, [](CmdUI& ui) { ui.enable(false); });
}

void ZTAxView::OnZoomIn()
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    control.SetMouseMode(control.GetMouseMode() == 1 ? 0 : 1);
}

void ZTAxView::OnZoomOut()
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    control.SetMouseMode(control.GetMouseMode() == 2 ? 0 : 2);
}

void ZTAxView::OnCursor(std::int16_t index)
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    control.EnableCursor(index, control.IsCursorEnabled(index) ? 0 : 1, nullptr);
}

void ZTAxView::OnTrackMode()
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    control.EnableTrackMode(control.IsTrackModeEnabled() ? 0 : 1);
}

void ZTAxView::OnOverdrawMode()
{
    if (!HasControl())
        return;
    m_persistenceTime = m_persistenceTime == kPersistenceOff ? kPersistenceInfinite : kPersistenceOff;
    CVistrelWrapper(ControlDispatch().get()).SetPersistenceTime(m_persistenceTime);
    if (m_displayBar)
        m_displayBar->UpdatePages();
    invalidate();
}

void ZTAxView::OnErase()
{
    if (!HasControl())
        return;
    CVistrelWrapper(ControlDispatch().get()).SetPersistenceTime(kPersistenceOff);
    RedrawNow();
    CVistrelWrapper(ControlDispatch().get()).SetPersistenceTime(m_persistenceTime);
    invalidate();
}

// ---- window --------------------------------------------------------------------------------------

CAxStatusBar* ZTAxView::GetStatusBar() const
{
    auto* f = dynamic_cast<ZTAxChildFrm*>(frame());
    return f ? f->GetStatusBar() : nullptr;
}

void ZTAxView::onInitialUpdate()
{
    ScrollView::onInitialUpdate();
    if (!m_item) {
        auto item = std::make_unique<CAxCntrItem>(GetSystem());
        if (!item->CreateNewItem(zt::vistrel::CLSID_Vistrel)) {
            zt::ui::messageBox(kNotRegisteredText);
            return;
        }
        m_item = std::move(item);
    }
    m_item->DoVerb(CAxCntrItem::kVerbInPlaceActivate, viewport());
    if (QWidget* w = m_item->GetInPlaceWindow(); w && !w->property(kPaintGuarded).toBool()) {
        // Owned by the view: the filter goes with it, and Qt then stops calling it.
        w->installEventFilter(new ControlPaintFilter(
            this, [this](QObject* control, QEvent* paint) { return PaintUnderBufferLocks(control, paint); }));
        w->setProperty(kPaintGuarded, true);
    }
    const QRect client(0, 0, viewport()->width(), viewport()->height());
    m_item->SetItemRects(client, client);
    if (!m_sink) {
        m_sink = CAxSink::create(this);
        m_sink->Connect(m_item->GetObject());
    }
    CVistrelWrapper control(ControlDispatch().get());
    control.SetBackColor(0);
    m_displayBar = ZTAxGetViewBars().AddDisplayBar(this);
    if (CAxStatusBar* bar = GetStatusBar()) {
        bar->SetBackgroundColor(control.GetBackColor());
        bar->UpdateSpanCenter();
    }
    ReadScales(&m_lastVMin, &m_lastVMax, &m_lastSpan, &m_lastCentre);
}

void ZTAxView::onActivateView(bool activate, zt::ui::View* activated, zt::ui::View* deactivated)
{
    if (activate) {
        ZTGetSystemServices().SelectPropertyBarsForView(this);
        ZTGetSystemServices().SetActiveView(this, false);
    }
    ScrollView::onActivateView(activate, activated, deactivated);
}

void ZTAxView::onSize(int width, int height)
{
    ScrollView::onSize(width, height);
    if (m_item && m_item->IsInPlaceActive()) {
        const QRect r(0, 0, width, height);
        m_item->SetItemRects(r, r);
    }
}

void ZTAxView::focusInEvent(QFocusEvent* event)
{
    if (m_item && m_item->IsUIActive())
        if (QWidget* w = m_item->GetInPlaceWindow()) {
            w->setFocus(event->reason());
            return;
        }
    ScrollView::focusInEvent(event);
}

void ZTAxView::OnDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    SetAlive(false);
    if (m_sink) {
        if (m_item)
            m_sink->Disconnect(m_item->GetObject());
        m_sink->Detach();
        m_sink = nullptr;
    }
    if (m_item) {
        m_item->Close();
        m_item.reset();
    }
    for (CAxTrace* t : m_traces)
        t->SetVisible(false, false);
    ZTSystem* system = GetSystem();
    if (system)
        system->RemoveViewBufferEvents(this);
    for (CAxTrace* t : m_traces)
        if (IZTAxChannelBar* bar = t->GetPrprtBar())
            ZTAxGetViewBars().RemoveChannelBar(bar);
    std::vector<CAxTrace*> gone;
    LockTraceList();
    gone.swap(m_traces);
    UnlockTraceList();
    for (CAxTrace* t : gone)
        delete t;
    ReleasePainted();
    zt::ui::post(zt::ui::mainWindowHandle(), zt::ui::msg::Command, zt::ui::cmd::WindowTileVert.value);
}
