/*
 * Shows spectra in an embedded in-place control, feeding it the FFT buffers of the view's traces,
 * and scales, edits and prints them. Workers, invalidate and redraw requests only post messages;
 * these lead to Feed on the user-interface thread, which matches the control's graphics to the
 * trace list. A buffer's shared lock is taken before its data object is unmarshalled, and the
 * trace list changes under the system's views mutex. The control exists from onInitialUpdate to
 * OnDestroy, and outside that time the scale getters return fallbacks. Printing holds the system's
 * redraw mutex from onBeginPrinting to onEndPrinting, and feeding pauses once the control is in
 * its printing state.
 */
#include "views/CAxCntrItem.h" // first: the control's header includes the dispatch adapter
#include "views/CAxSink.h"
#include "views/CVistrelWrapper.h"
#include "views/ZTAxView.h"

#include "com/stream.h"
#include "engine/ZTFFTBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "model/ZTUpdateHint.h"
#include "uicore/uiservices.h"
#include "views/CAxTrace.h"
#include "views/ZTAxChildFrm.h"
#include "views/ZTView.h"
#include "views/ZTViewServices.h"
#include "model/ZTLogo.h"
#include "model/engunits.h"
#include "com/bstr.h"
#include "ui/application.h"
#include "ui/mainframe.h"
#include "vornview.h"
#include "vistrel.h"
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
#include <cmath>
#include <cstdio>
#include <utility>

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
    // The scroll view's own flag is asked first; the widget walk runs only when it is clear.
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
        // True keeps Qt from delivering the paint to the control itself. Events of other types
        // pass through untouched.
        return event->type() == QEvent::Paint && paint_(watched, event);
    }

private:
    std::function<bool(QObject*, QEvent*)> paint_;
};

} // namespace

// The handle is kept in m_self so that OnTraceBufferUpdated can post from a worker thread without
// calling into the widget. The scroll bars are off because the control fills the viewport.
ZTAxView::ZTAxView() : m_self(handle())
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    RegisterCommands();
}

ZTAxView::~ZTAxView()
{
    // First of all the workers are told to stop posting. OnDestroy does nothing if the frame has
    // already run it, and the last call answers any redraw requests still waiting.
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
    // Null when the control has no graphics or they lack the interface; callers check the result.
    if (d)
        d->QueryInterface(IID_IVornGraphics, g.putVoid());
    return g;
}

// The caller holds the buffer's shared lock, keeps it while it uses the result, and must expect
// null.
ComPtr<IVornBuffer> ZTAxView::UnmarshalData(CAxTrace* trace)
{
    ComPtr<IStream> stream = trace->GetFFTBuffer()->MarshalDataBuffer();
    if (!stream)
        return nullptr;
    ComPtr<IVornBuffer> data;
    // The stream is detached because this call releases it itself; a second release by the smart
    // pointer would be one too many.
    if (FAILED(CoGetInterfaceAndReleaseStream(stream.detach(), IID_IVornBuffer, data.putVoid())))
        return nullptr;
    return data;
}

// ---- scale and appearance ------------------------------------------------------------------------

double ZTAxView::GetGraphicsLimit(HRESULT (IVornGraphics::*get)(double*), double fallback)
{
    // The fallback applies only without a control. A control that yields no graphics gives 0.
    if (!HasControl())
        return fallback;
    CVistrelWrapper control(ControlDispatch().get());
    double v = 0.0;
    if (ComPtr<IVornGraphics> g = Graphics(control))
        (g.get()->*get)(&v);
    return v;
}

namespace {

// A window the axis arithmetic can take: both ends, their distance and their sum within the
// doubles. Past that every later step (the centre, the span, a position on the axis) is infinite
// or no number, and so is all that is drawn and shown from it.
bool UsableWindow(double low, double high)
{
    // Finite ends are not enough: -1e308 and 1e308 are both finite, but their distance overflows
    // to infinity.
    return std::isfinite(low) && std::isfinite(high) && std::isfinite(high - low) && std::isfinite(high + low);
}

// Runs `change` on the graphics and puts their window back when it left one that is not usable: a
// stored or typed scale of any size changes nothing then, as a scale out of reach does.
template <class Change>
bool ChangeWindow(IVornGraphics* g, bool horizontal, Change change)
{
    using Get = HRESULT (IVornGraphics::*)(double*);
    using Put = HRESULT (IVornGraphics::*)(double);
    // The same check serves both axes: Start and Finish for the horizontal window, Min and Max for
    // the vertical one.
    const Get getLow = horizontal ? &IVornGraphics::get_Start : &IVornGraphics::get_Min;
    const Get getHigh = horizontal ? &IVornGraphics::get_Finish : &IVornGraphics::get_Max;
    const Put putLow = horizontal ? &IVornGraphics::put_Start : &IVornGraphics::put_Min;
    const Put putHigh = horizontal ? &IVornGraphics::put_Finish : &IVornGraphics::put_Max;
    double low = 0.0, high = 0.0;
    (g->*getLow)(&low);
    (g->*getHigh)(&high);
    change();
    double newLow = 0.0, newHigh = 0.0;
    (g->*getLow)(&newLow);
    (g->*getHigh)(&newHigh);
    // The window is read back after the change rather than predicted, so what counts is what the
    // graphics made of the values.
    if (UsableWindow(newLow, newHigh))
        return true;
    (g->*putLow)(low);
    (g->*putHigh)(high);
    return false;
}

} // namespace

void ZTAxView::SetGraphicsLimit(HRESULT (IVornGraphics::*put)(double), double v)
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    if (ComPtr<IVornGraphics> g = Graphics(control))
        if (!ChangeWindow(g.get(), false, [&] { (g.get()->*put)(v); }))
            ClampBeep();
    // Also reached when the limit was put back; the erase clears traces accumulated under the old
    // scale.
    OnErase();
}

double ZTAxView::GetVerticalMinimum() { return GetGraphicsLimit(&IVornGraphics::get_Min, 0.0); }

void ZTAxView::SetVerticalMinimum(double v)
{
    // A scale set by anyone else cancels stored scales that still wait for their spectra;
    // otherwise a later feed would overwrite the new value. The flag exempts the restoring itself.
    if (!m_applyingStoredScales)
        m_storedScales.reset();
    SetGraphicsLimit(&IVornGraphics::put_Min, v);
}

double ZTAxView::GetVerticalMaximum() { return GetGraphicsLimit(&IVornGraphics::get_Max, 1.0); }

void ZTAxView::SetVerticalMaximum(double v)
{
    if (!m_applyingStoredScales)
        m_storedScales.reset();
    SetGraphicsLimit(&IVornGraphics::put_Max, v);
}

double ZTAxView::GetHorizontalSpan()
{
    // Together with the centre's fallback of 0.5 this describes a window from 0 to 1, the same
    // range as the vertical fallbacks.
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
        // Hidden traces limit neither span nor centre. The point count also takes in shown traces
        // that have no data yet.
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
    if (!m_applyingStoredScales)
        m_storedScales.reset();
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
    // The centre stays fixed here; only the width around it changes.
    const double centre = (start + finish) / 2.0;
    const ShownScan scan = ScanShownTraces();
    if (scan.hasData) {
        double startPos = -0.5, finishPos = 0.5;
        g->get_GraphicsStartPos(&startPos);
        g->get_GraphicsFinishPos(&finishPos);
        // The positions are in widths of the current window, with -0.5 at its left edge and 0.5 at
        // its right. For a window from 20 to 30 MHz and positions -2.5 and 2.5, the data runs from
        // -2 * 10 + 20 = 0 to 3 * 10 + 20 = 50 MHz.
        const double low = (startPos + 0.5) * width + start;
        const double high = (finishPos + 0.5) * width + start;
        // With data from 0 to 50 MHz and the centre at 25, a span of 80 would reach 65 and is cut
        // to 50. The low side is then tested with the span already cut, so the tighter limit
        // holds.
        if (centre + span / 2.0 > high) {
            ClampBeep();
            span = (high - centre) * 2.0;
        }
        if (centre - span / 2.0 < low) {
            ClampBeep();
            span = (centre - low) * 2.0;
        }
        if (scan.largestPointCount > 0) {
            // The narrowest span is ten steps of the upper end divided by the point count: 50 MHz
            // and 1000 points give 500 kHz. It is tested last and so wins over the limits above.
            const double narrowest = high * 10.0 / static_cast<double>(scan.largestPointCount);
            if (span < narrowest) {
                ClampBeep();
                span = narrowest;
            }
        }
    }
    // SetHorScalePos takes the new edges in widths of the old window, measured from its centre:
    // going from 10 to 5 MHz passes -0.25 and 0.25. A window of zero width has no such scale and
    // is left alone.
    if (width != 0.0 && !ChangeWindow(g.get(), true, [&] { g->SetHorScalePos(-span / width / 2.0, span / width / 2.0); }))
        ClampBeep();
    OnErase();
}

void ZTAxView::SetHorizontalCenter(double c)
{
    if (!m_applyingStoredScales)
        m_storedScales.reset();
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
        // Half the narrowest span that SetHorizontalSpan allows, so that such a span still fits at
        // either end. With data from 0 to 50 MHz and 1000 points the centre stays between 0.25 and
        // 49.75 MHz.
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
        // The shift in widths of the window. Moving the centre of 20 to 30 MHz from 25 to 30 gives
        // 0.5, hence the positions 0 and 1 and the new window 25 to 35 MHz.
        const double a = (c - oldCentre) / width;
        if (!ChangeWindow(g.get(), true, [&] { g->SetHorScalePos(a - 0.5, a + 0.5); }))
            ClampBeep();
    }
    // The move kept the width, so the window may now reach past the data. Setting the same span
    // again trims it: with data up to 50 MHz, a centre of 48 and a span of 10, it becomes 4.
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
    // Without a control the grid counts as visible, whereas the colours read as 0.
    if (!HasControl())
        return 1;
    return CVistrelWrapper(ControlDispatch().get()).GetGridVisible();
}

void ZTAxView::SetGridVisible(std::int32_t visible)
{
    if (HasControl())
        CVistrelWrapper(ControlDispatch().get()).SetGridVisible(visible);
}

// Feed compares these four values with those of its last round to notice a change of scale, and
// onInitialUpdate takes the first set.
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
    // Held around each change of m_traces. Without a system there is no mutex, and UnlockTraceList
    // then does nothing either, so the pair must run while the document stays the same.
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
    // A null source matches no trace, even one that has none itself. Only addresses are compared,
    // so the argument is never dereferenced.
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
    // A source may appear once in a view; a second request tells the user and returns null. Traces
    // without a source skip this test.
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
    // The trace is built before the lock is taken and its bar is made after the release, so the
    // lock covers just the change of the list. The list owns the trace from here on, and DropTrace
    // or OnDestroy deletes it.
    m_traces.push_back(trace);
    UnlockTraceList();
    trace->SetPrprtBar(ZTAxGetViewBars().CreateChannelBar(trace));
    // The view is brought forward only if the active view already sits in a spectrum frame;
    // another kind of view keeps the activation.
    if (zt::ui::View* active = zt::ui::activeView())
        if (dynamic_cast<ZTAxChildFrm*>(active->frame()))
            ZTGetSystemServices().SetActiveView(this, true);
    if (m_displayBar)
        m_displayBar->UpdatePages();
    // The paint that follows asks for its first spectrum.
    invalidate();
    return trace;
}

std::vector<CAxTrace*> ZTAxView::KeepOrAddTraces(const std::vector<WantedTrace>& wanted)
{
    // What is not wanted goes first, so that the kept and the added traces end in wanted order.
    for (size_t i = m_traces.size(); i-- > 0;) {
        // The walk goes backwards because DropTrace erases from the list, which would shift the
        // traces still to be visited.
        CAxTrace* trace = m_traces[i];
        const bool keep = std::any_of(wanted.begin(), wanted.end(),
                                      [trace](const WantedTrace& w) { return w.source && w.source == trace->GetSource(); });
        if (!keep) {
            // The view stays open however empty it gets.
            m_closeWhenEmpty = false;
            DropTrace(trace);
        }
    }
    // Gets one entry per wanted trace, in the same order, with null where AddTrace refused.
    std::vector<CAxTrace*> out;
    std::vector<CAxTrace*> placed;
    // With traces A, B, C and C, D, A wanted, B has gone and A, C remain. C moves to the front, D
    // is added at the end and moved to second place, and A ends up third.
    for (const WantedTrace& w : wanted) {
        CAxTrace* trace = FindTraceBySource(w.source);
        // A source wanted twice is settled once. Its second entry goes on to AddTrace, which
        // reports the duplicate and returns null.
        if (trace && std::find(placed.begin(), placed.end(), trace) == placed.end()) {
            // Settings it has already (as the spectrum clamps them) leave its spectrum as it is;
            // others are computed when the view paints next.
            if (trace->ApplySettings(w.pointCount, w.offset, w.fftType, w.windowType, w.averageCount,
                                     w.averageRunning))
                invalidate();
        } else {
            trace = AddTrace(w.source, w.windowType, w.fftType, w.pointCount, w.offset, w.averageCount,
                             w.averageRunning);
        }
        out.push_back(trace);
        if (!trace)
            continue;
        // Into its place: the control's graphics follow the list at the next feed.
        LockTraceList();
        m_traces.erase(std::find(m_traces.begin(), m_traces.end(), trace));
        // The insert position is the number of traces placed so far, not the index in the wanted
        // list, so refused entries leave no gap.
        m_traces.insert(m_traces.begin() + static_cast<std::ptrdiff_t>(placed.size()), trace);
        UnlockTraceList();
        placed.push_back(trace);
    }
    if (m_displayBar)
        m_displayBar->UpdatePages();
    return out;
}

void ZTAxView::ShowTrace(CAxTrace* trace)
{
    if (!trace)
        return;
    // This sets the trace's own flag; the feed requested below carries it over to the control's
    // graphic.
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
            // Cursors sitting on the trace are detached through its data object. If the buffer
            // cannot be locked or unmarshalled, this step is left out and the trace counts as
            // hidden all the same.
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
    // Goes the way of the document's hint, so the trace is found again by its source channel. With
    // a null channel, or once the view is torn down, nothing is removed.
    onUpdate(nullptr, ZT_HINT_REMOVE_SPECTRUM_TRACE, trace->GetSourceChannel());
}

std::vector<IDirectVornBuffer*> ZTAxView::GetTraceBuffers() const
{
    // The pointers stay owned by their traces and are valid only until a trace is dropped.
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
    // A view that has been torn down has neither control nor traces left to update.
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
    DropTrace(*it);
}

void ZTAxView::DropTrace(CAxTrace* trace)
{
    ZTFFTBuffer* buffer = trace->GetFFTBuffer();
    // The trace must never outlive its source channel: when the buffer cannot be locked (it is
    // quitting) only the control side is skipped.
    if (buffer->Lock(IDirectVornBuffer::kLockShared, zt::win::INFINITE)) {
        if (HasControl()) {
            CVistrelWrapper control(ControlDispatch().get());
            ComPtr<IVornGraphics> g = Graphics(control);
            if (g) {
                if (ComPtr<IVornBuffer> data = UnmarshalData(trace)) {
                    // Cursors leave the trace before its graphic is removed, so none of them stays
                    // attached to a graphic that is gone.
                    control.DetachCursorForRemovedChannel(data.get());
                    g->Remove(data.get(), nullptr);
                }
            }
        }
        buffer->Unlock(IDirectVornBuffer::kLockShared);
    }
    // The buffer's event and the trace's bar both refer to objects that go with the trace, so they
    // are removed before the delete below.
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
    // Losing its last trace closes the frame, unless KeepOrAddTraces has cleared the flag because
    // it may be about to add others.
    if (!m_traces.empty() || !m_closeWhenEmpty) {
        invalidate();
    } else if (auto* frameTarget = dynamic_cast<zt::ui::MessageTarget*>(frame())) {
        // Posted: the frame goes after the hint has reached every view.
        zt::ui::post(frameTarget->handle(), zt::ui::msg::Close);
    }
    // The exemption holds for one drop only, so a caller has to clear the flag before each one.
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
        // The reference is given up while the lock is still held, because the data object reaches
        // into the locked buffer.
        data = nullptr;
        buffer->Unlock(IDirectVornBuffer::kLockShared);
    }
    // Also reached when no trace shows the channel. A trace whose buffer or data could not be had
    // returns before this.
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
    // The list is emptied before the calls, so a callback that asks for another redraw adds to a
    // fresh list instead of the one being walked. Each callback runs once, and empty ones are
    // skipped.
    done.swap(m_painted);
    for (auto& p : done)
        if (p)
            p();
}

void ZTAxView::onRedrawRequest(std::function<void()> painted)
{
    const QWindow* win = window()->windowHandle();
    // A view that cannot be seen answers at once; whoever waits for its paint would otherwise be
    // held up by a window that shows nothing.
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

    // While printing, the control keeps the data and colours of the page; onEndPrinting asks for a
    // feed afterwards.
    if (m_printing || m_destroyed || !HasControl())
        return;
    ZTSystem* system = GetSystem();
    bool taken = false;
    if (system) {
        // A wait of zero only tries the mutex. If another thread holds it, the feed goes on
        // without it and leaves taken false. An abandoned mutex has been acquired by this wait, so
        // it is released before the round is given up.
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
    std::optional<StoredScales> restoreScales;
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
                // Counted before any trace can be skipped, so the graphic at position 3 is matched
                // with the third trace even if the second one is busy.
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
                // AxisChanged stands to the left of the ||, so each trace that is fed gets asked
                // even after an earlier one has reported a change.
                axisChanged = trace->AxisChanged(start, finish) || axisChanged;
                // The range covers the traces fed in this round: axes of 0 to 25 MHz and 0 to 50
                // MHz give 0 to 50 MHz.
                lowest = anyFed ? std::min(lowest, start) : start;
                highest = anyFed ? std::max(highest, finish) : finish;
                anyFed = true;
                ComPtr<IVornGraphic> graphic;
                g->get_Item(position, graphic.put());
                // A trace without a graphic at its position gets one; an existing graphic is given
                // the current data object and the trace's visibility.
                if (!graphic) {
                    g->Add(data.get(), nullptr);
                } else {
                    graphic->put_Visible(trace->IsShown() ? 1 : 0);
                    graphic->put_Buffer(data.get());
                    graphic = nullptr;
                }
                // The data object is let go before the buffer is unlocked, and so is the graphic
                // above.
                data = nullptr;
                if (trace->PointCountChanged() && trace->GetSource())
                    if (IZTAxTracePage* page = trace->GetFFTTracePrprtDlg())
                        page->UpdateControls();
                buffer->Unlock(IDirectVornBuffer::kLockShared);
            }
            // The window is opened to the full range of the fed spectra. An empty range is
            // ignored, as it would leave a window of no width.
            if (axisChanged && highest > lowest) {
                g->put_Start(lowest);
                g->put_Finish(highest);
            }
            // Stored scales wait until each trace has a spectrum and the control has at least as
            // many graphics, because the span and centre limits are worked out from the graphics'
            // extent. The exchange empties the store, so they are applied once.
            if (m_storedScales) {
                std::int32_t graphics = 0;
                g->get_Count(&graphics);
                const bool allSpectra = std::all_of(m_traces.begin(), m_traces.end(),
                                                    [](const CAxTrace* t) { return t->HasData(); });
                if (allSpectra && graphics >= static_cast<std::int32_t>(m_traces.size()))
                    restoreScales = std::exchange(m_storedScales, std::nullopt);
            }
        }
    }
    // Done after the graphics are released. A scale setter ends in RedrawNow, which sees g_feeding
    // still set and posts a feed instead of nesting one.
    if (restoreScales)
        ApplyStoredScales(*restoreScales);

    double vmin = 0, vmax = 0, span = 0, centre = 0;
    ReadScales(&vmin, &vmax, &span, &centre);
    // The control can change its own window, for instance by zooming, so the values are compared
    // after each feed. Pages and status bar are refreshed only on a difference.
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
    // One retry timer at a time is enough, since the feed it asks for goes through the whole trace
    // list again.
    if (skipped && !m_retryPending) {
        m_retryPending = true;
        QTimer::singleShot(kRetryFeedMs, this, [this] {
            m_retryPending = false;
            RequestFeed();
        });
    }
}

void ZTAxView::AskForSpectra()
{
    for (CAxTrace* trace : m_traces)
        trace->GetFFTBuffer()->RequestIfEdited();
}

// True means that at least one spectrum was not ready on entry, even if the time then ran out. The
// limit is shared: with 1000 ms and a first trace that takes 700, the second has 300 left.
bool ZTAxView::AskForSpectraAndWait(std::uint32_t limitMs)
{
    AskForSpectra();
    // The workers need nothing of this thread to end a computation.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool waited = false;
    for (CAxTrace* trace : m_traces) {
        ZTFFTBuffer* buffer = trace->GetFFTBuffer();
        if (!buffer->IsAskAnswered()) {
            waited = true;
            buffer->WaitAskAnswered(until);
        }
    }
    return waited;
}

bool ZTAxView::PaintUnderBufferLocks(QObject* control, QEvent* paint)
{
    // This paint shows the spectra as they are; those it asks for come with the next one.
    AskForSpectra();
    // The spectrum workers resize and refill these buffers under their exclusive locks; the
    // control reads them while it paints.
    std::vector<ZTFFTBuffer*> held;
    bool busy = false;
    for (CAxTrace* trace : m_traces) {
        ZTFFTBuffer* buffer = trace->GetFFTBuffer();
        // The control may read any of the buffers during one paint, so it is all or nothing: the
        // first that cannot be locked in time ends the attempt, and the locks already taken are
        // released below.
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
            // The control's window can go before the timer fires; the guarded pointer is null then
            // and no update is asked for.
            QPointer<QWidget> w = qobject_cast<QWidget*>(control);
            QTimer::singleShot(kRetryFeedMs, this, [this, w] {
                m_paintRetryPending = false;
                if (w)
                    w->update();
            });
        }
    }
    // The event counts as handled even when the paint was skipped; otherwise the control would
    // paint without the locks.
    return true;
}

void ZTAxView::RedrawNow()
{
    if (m_destroyed)
        return;
    // A feed is not re-entrant, so a request that arrives during one is posted. In other cases the
    // redraw has run by the time this returns.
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
    // Told by message rather than by a direct call; the main window gets the handle of the page,
    // not its address.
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
    // Qualified because the view's own onUpdate, which takes hints, hides the command target's
    // function of that name.
    CommandTarget::onUpdate(ztaxcmd::ZoomIn, [this](CmdUI& ui) {
        // The check mark is read from the control each time, so a mode changed by other means
        // shows correctly. Mode 1 is zooming in and 2 is zooming out.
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
        // Tracking needs both cursors, so the command is enabled only while the two are on.
        const bool both = control.IsCursorEnabled(0) && control.IsCursorEnabled(1);
        ui.enable(both);
        ui.setCheck(both && control.IsTrackModeEnabled() ? 1 : 0);
    });
    on(ztaxcmd::OverdrawMode, [this] { OnOverdrawMode(); });
    CommandTarget::onUpdate(ztaxcmd::OverdrawMode,
             [this](CmdUI& ui) { ui.setCheck(m_persistenceTime == kPersistenceInfinite ? 1 : 0); });
    on(ztaxcmd::EraseDisplay, [this] { OnErase(); });
    CommandTarget::onUpdate(ztaxcmd::EraseDisplay, [this](CmdUI& ui) { ui.enable(m_persistenceTime != kPersistenceOff); });
    on(zt::ui::cmd::FilePrint, [this] { OnFilePrint(zt::ui::cmd::FilePrint); });
    on(zt::ui::cmd::FilePrintDirect, [this] { OnFilePrint(zt::ui::cmd::FilePrintDirect); });
    on(zt::ui::cmd::FilePrintPreview, [this] { OnFilePrintPreview(); });
}

void ZTAxView::OnZoomIn()
{
    if (!HasControl())
        return;
    CVistrelWrapper control(ControlDispatch().get());
    // A second press returns to mode 0. Pressed while zooming out, it goes straight to zooming in,
    // so the two modes exclude each other.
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
    // Toggles between off and infinite; any other persistence time goes to off first.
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
    // Persistence is switched off around a redraw to clear what has accumulated, and then the
    // view's own setting goes back to the control. m_persistenceTime itself never changes here.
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
    // If the control cannot be created, m_item stays empty and the methods that test HasControl
    // fall back or do nothing. A repeated call keeps the control it has.
    if (!m_item) {
        auto item = std::make_unique<CAxCntrItem>(GetSystem());
        if (!item->CreateNewItem(zt::vistrel::CLSID_Vistrel)) {
            zt::ui::messageBox(kNotRegisteredText);
            return;
        }
        m_item = std::move(item);
    }
    m_item->DoVerb(CAxCntrItem::kVerbInPlaceActivate, viewport());
    // The in-place window is available only after the activation above. The property keeps a
    // repeated call from installing a second filter on the same window.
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
        // The colour is read back from the control, so the bar matches what the control really
        // uses.
        bar->SetBackgroundColor(control.GetBackColor());
        bar->UpdateSpanCenter();
    }
    // Taken as the starting point, so that the first feed reports a change only if the scales have
    // moved since.
    ReadScales(&m_lastVMin, &m_lastVMax, &m_lastSpan, &m_lastCentre);
}

void ZTAxView::onActivateView(bool activate, zt::ui::View* activated, zt::ui::View* deactivated)
{
    if (activate) {
        ZTGetSystemServices().SelectPropertyBarsForView(this);
        ZTGetSystemServices().SetActiveView(this, false);
        // The SuperRes choice applies to this view's board, so the tool bar offers its bits.
        auto* system = dynamic_cast<ZTSystem*>(document());
        ZTGetCardServices().FillSuperResCombo(system ? system->GetCard() : nullptr);
    }
    ScrollView::onActivateView(activate, activated, deactivated);
}

void ZTAxView::onSize(int width, int height)
{
    ScrollView::onSize(width, height);
    // Before activation there is nothing to place; onInitialUpdate sets the first rectangle
    // itself.
    if (m_item && m_item->IsInPlaceActive()) {
        const QRect r(0, 0, width, height);
        m_item->SetItemRects(r, r);
    }
}

void ZTAxView::focusInEvent(QFocusEvent* event)
{
    // An active control takes the keyboard, and the reason is passed on so that it can tell a tab
    // from a click.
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
    // Set before anything is taken down, so that messages, hints and feeds arriving during the
    // teardown are turned away.
    m_destroyed = true;
    SetAlive(false);
    if (m_sink) {
        // The sink is disconnected while the control's object still exists, and detached so that
        // it no longer refers to this view.
        if (m_item)
            m_sink->Disconnect(m_item->GetObject());
        m_sink->Detach();
        m_sink = nullptr;
    }
    if (m_item) {
        // The control goes before the traces, because its graphics use data objects from their
        // buffers.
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
    // The list is emptied under the lock and the traces are deleted outside it. Anyone who takes
    // the lock afterwards finds no traces instead of some that are being deleted.
    gone.swap(m_traces);
    UnlockTraceList();
    for (CAxTrace* t : gone)
        delete t;
    ReleasePainted();
    // Posted, so the main window rearranges its frames after this teardown has returned.
    zt::ui::post(zt::ui::mainWindowHandle(), zt::ui::msg::Command, zt::ui::cmd::WindowTileVert.value);
}

// ---- printing ------------------------------------------------------------------------------------

void ZTAxView::OnFilePrint(zt::ui::CommandId command)
{
    zt::ui::PrintJob job;
    job.run(*this, command);
}

void ZTAxView::OnFilePrintPreview()
{
    if (!ZTStartPrintPreview(*this, document(), GetSystem()))
        zt::ui::messageBox(kZTStrCommandFailed);
}

void ZTAxView::onEndPrintPreview()
{
    if (ZTSystem* system = GetSystem())
        system->AddPrintPreview(-1);
}

bool ZTAxView::onPreparePrinting(zt::ui::PrintInfo& info)
{
    // Computed while the print dialog is open; the print waits for them (onBeginPrinting).
    AskForSpectra();
    info.maxPage = 1;
    info.toPage = 1;
    return doPreparePrinting(info);
}

bool ZTAxView::onBeginPrinting(zt::gdi::Dc& dc, zt::ui::PrintInfo& info)
{
    bool taken = false;
    if (!m_printLockHeld) {
        const bool ok = ZTWaitForPrintLock(GetSystem(), m_printLockLimitMs, &taken);
        // Recorded before the result is looked at, so that onEndPrinting releases a mutex that was
        // taken even if the wait as a whole failed. A further call while it is held does not wait
        // again.
        m_printLockHeld = taken;
        if (!ok) {
            if (!info.preview)
                zt::ui::messageBox(kZTStrCommandFailed);
            return false;
        }
    }
    // New spectra reach the control's graphics (their frequency axis with them) by a feed.
    if (AskForSpectraAndWait(m_printLockLimitMs))
        Feed();
    m_printerColorClass =
        (dc.GetDeviceCaps(zt::gdi::PLANES) > 1 || dc.GetDeviceCaps(zt::gdi::NUMCOLORS) > 2) ? 2 : 1;
    if (HasControl()) {
        // Set only after the feed above, since Feed returns at once while this flag is set.
        m_printing = 1;
        CVistrelWrapper(ControlDispatch().get()).SetPrinting(1);
    }
    return true;
}

void ZTAxView::onPrepareDC(zt::gdi::Dc& dc, zt::ui::PrintInfo& info)
{
    zt::ui::Printable::onPrepareDC(dc, info);
    if (dc.IsPrinting()) {
        dc.SetMapMode(zt::gdi::MM_ANISOTROPIC);
        // 800 units over 8 inches make 100 units to the inch on any printer; at 600 dpi, 4800
        // pixels over 800 units are 6 pixels each. The negative height makes y grow upwards, so
        // the print code moves down the page by subtracting.
        dc.SetWindowExt(800, -800);
        dc.SetViewportExt(8 * dc.GetDeviceCaps(zt::gdi::LOGPIXELSX), 8 * dc.GetDeviceCaps(zt::gdi::LOGPIXELSY));
    }
}

void ZTAxView::onEndPrinting(zt::gdi::Dc&, zt::ui::PrintInfo&)
{
    if (HasControl()) {
        m_printing = 0;
        CVistrelWrapper(ControlDispatch().get()).SetPrinting(0);
    }
    // Cleared here as well for the case that the control went away while printing; feeding would
    // otherwise stay blocked.
    m_printing = 0;
    if (m_printLockHeld) {
        if (ZTSystem* system = GetSystem())
            system->GetRedrawMutex().release();
        m_printLockHeld = false;
    }
    invalidate();
}

namespace {

zt::gdi::Font PrintFont(int weight)
{
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = weight;
    return zt::gdi::Font(lf);
}

} // namespace

int ZTAxView::PrintHeader(zt::gdi::Dc& dc, zt::gdi::RECT* draw)
{
    using namespace zt::gdi;
    const bool colour = m_printerColorClass == 2;
    const COLORREF ink = colour ? RGB(255, 0, 0) : RGB(0, 0, 0);
    const unsigned oldAlign = dc.SetTextAlign(TA_LEFT | TA_TOP);
    const COLORREF oldText = dc.SetTextColor(ink);
    const int oldBk = dc.SetBkMode(TRANSPARENT);
    const int row = dc.GetTextExtent("Channel").cy + 5;
    const int m = row * 5 / 2;
    const int logoWidth = m * 9 / 2;
    DrawLogo(ink, dc, RECT{draw->right - 10 - logoWidth, draw->top - m, draw->right - 10, draw->top});

    Pen pen(PS_SOLID, 2, ink);
    const Pen* oldPen = dc.SelectObject(&pen);
    const int line = draw->top - m - 4;
    dc.MoveTo(0, line);
    dc.LineTo(draw->right, line);
    // The caller's rectangle now starts at the line, so the picture goes below the header.
    draw->top = line;

    const QDateTime now = ZTGetViewServices().Now();
    const QLocale locale = QLocale::system();
    std::string text = ZTGetViewServices().GetVersionText();
    text += std::string(13, ' ');
    text += locale.toString(now.date(), QLocale::LongFormat).toLatin1().toStdString();
    text += "  ";
    text += locale.toString(now.time(), QLocale::ShortFormat).toLatin1().toStdString();
    // Text is aligned by its top, so this places it one row and 2 units higher than the line and
    // it ends just above it.
    dc.TextOut(0, line + row + 2, text);

    if (oldPen)
        dc.SelectObject(oldPen);
    dc.SetBkMode(oldBk);
    dc.SetTextColor(oldText);
    dc.SetTextAlign(oldAlign);
    return row;
}

int ZTAxView::RecolourTraces(bool print, bool colour, std::vector<bool>* done)
{
    int n = 0;
    // Existing marks survive the resize, so the second call finds those of the first.
    done->resize(m_traces.size(), false);
    for (size_t i = 0; i < m_traces.size(); ++i) {
        CAxTrace* trace = m_traces[i];
        // The call that restores touches only traces whose colour the printing call has really
        // changed.
        if (!print && !(*done)[i])
            continue;
        ZTFFTBuffer* buffer = trace->GetFFTBuffer();
        // A trace whose worker holds its buffer keeps its screen colour on the page.
        if (!buffer->Lock(IDirectVornBuffer::kLockShared, kZTPaintLockTimeoutMs))
            continue;
        if (ComPtr<IVornBuffer> data = UnmarshalData(trace)) {
            ZTChannel* channel = trace->GetSourceChannel();
            std::uint32_t c = 0;
            if (print)
                c = colour && channel ? channel->GetPrintColor() : 0;
            else
                c = channel ? channel->GetColor() : 0;
            if (SUCCEEDED(data->put_Color(c))) {
                (*done)[i] = print;
                // Counts the traces whose colour was set; onPrint uses the number to reserve table
                // rows.
                ++n;
            }
        }
        buffer->Unlock(IDirectVornBuffer::kLockShared);
    }
    return n;
}

void ZTAxView::onPrint(zt::gdi::Dc& dc, zt::ui::PrintInfo& info)
{
    using namespace zt::gdi;
    m_lastPicture = {};
    if (!HasControl())
        return;
    const bool colour = m_printerColorClass == 2;
    RECT draw = fromQRect(info.drawRect);
    dc.DPtoLP(&draw);
    // With y growing upwards the top must be the larger number, and the heights below are computed
    // as top minus bottom.
    if (draw.top < draw.bottom)
        std::swap(draw.top, draw.bottom);

    const Font bold = PrintFont(700);
    const Font* oldFont = dc.SelectObject(&bold);
    const int row = PrintHeader(dc, &draw);

    CVistrelWrapper control(ControlDispatch().get());
    const std::uint32_t back = control.GetBackColor();
    const std::uint32_t grid = control.GetGridColor();
    std::vector<bool> recoloured;
    // Every colour goes back, whatever happens between here and the end of the page.
    struct Restore {
        ZTAxView* view;
        CVistrelWrapper& control;
        std::uint32_t back, grid;
        std::vector<bool>& recoloured;
        // Runs when onPrint leaves, after the picture and the tables are done, so the screen
        // colours stay away from the page.
        ~Restore()
        {
            view->RecolourTraces(false, false, &recoloured);
            control.SetGridColor(grid);
            control.SetBackColor(back);
        }
    } restore{this, control, back, grid, recoloured};
    control.SetBackColor(0xFFFFFF);
    // A white page gets a grey grid on a colour printer and a black one otherwise.
    control.SetGridColor(colour ? 0x808080 : 0);
    const int n = RecolourTraces(true, colour, &recoloured);

    bool cursorVisible[2] = {false, false};
    for (std::int16_t i = 0; i < 2; ++i) {
        ComPtr<IDispatch> d;
        control.GetCursor(i, d.put());
        ComPtr<IVistrelCursor> cursor;
        if (d && SUCCEEDED(d->QueryInterface(IID_IVistrelCursor, cursor.putVoid())) && cursor) {
            VARIANT_BOOL v = VARIANT_FALSE;
            cursor->get_Visible(&v);
            cursorVisible[i] = v != VARIANT_FALSE;
        }
    }
    // Leaves room for a heading and one row per recoloured trace. A height of 1000 with rows of 20
    // and 3 traces gives 1000 - 80 = 920; two visible cursors take another 30 + 40, which leaves
    // 850.
    long long available = static_cast<long long>(draw.top - draw.bottom) - static_cast<long long>(n + 1) * row;
    if (cursorVisible[0] || cursorVisible[1])
        available -= row * 3 / 2 + row * ((cursorVisible[0] ? 1 : 0) + (cursorVisible[1] ? 1 : 0));
    // Many traces on a small page leave no room: the tables are still printed.
    available = std::max(0LL, available);
    // The picture keeps a ratio of 5 to 4 and fits both ways. An available height of 850 would
    // allow a width of 1062; on a page 800 wide it becomes 800, and the height follows as 640.
    const int width = static_cast<int>(std::min<long long>(static_cast<long long>(available * 1.25), draw.right - draw.left));
    const int height = static_cast<int>(std::min<long long>(available, static_cast<long long>(width / 1.25)));
    int pictureBottom = draw.top;
    if (width > 0 && height > 0) {
        const RECT picture{draw.left, draw.top, draw.left + width, draw.top - height};
        // The control takes its bounds with top above bottom in numbers.
        const RECT bounds{picture.left, picture.bottom, picture.right, picture.top};
        ComPtr<IViewObject> viewObject;
        if (SUCCEEDED(m_item->GetObject()->QueryInterface(IID_IViewObject, viewObject.putVoid())) && viewObject) {
            // The control may leave its own settings in the context, so its drawing is enclosed in
            // a save and a restore.
            const int saved = dc.SaveDC();
            viewObject->Draw(DVASPECT_CONTENT, &dc, &bounds);
            if (saved)
                dc.RestoreDC(saved);
            dc.SelectObject(&bold);
        }
        pictureBottom = picture.bottom;
        m_lastPicture = {picture.left, picture.top, picture.right, picture.bottom, n};
    } else {
        // No room for a picture: the count is still recorded, and the tables start directly under
        // the header.
        m_lastPicture.recoloured = n;
    }
    PrintTables(dc, draw, pictureBottom, row, colour);
    if (oldFont)
        dc.SelectObject(oldFont);
}

void ZTAxView::PrintTables(zt::gdi::Dc& dc, const zt::gdi::RECT&, int pictureBottom, int row, bool colour)
{
    using namespace zt::gdi;
    const ZTFftDigits digits = ZTGetViewServices().GetFftDigits();
    const Font bold = PrintFont(700);
    const Font normal = PrintFont(400);
    const COLORREF oldText = dc.SetTextColor(0);
    const unsigned oldAlign = dc.SetTextAlign(TA_CENTER | TA_BASELINE);
    const int oldBk = dc.SetBkMode(TRANSPARENT);
    // Text is aligned by its baseline here, and y falls by one row for each line printed.
    int y = pictureBottom - row / 2;
    dc.SelectObject(&bold);
    // The numbers are the centres of the columns in hundredths of an inch, so 50 lies half an inch
    // from the origin.
    const std::pair<int, const char*> headings[] = {{50, "Channel"},  {140, "Window"},           {230, "# Points"},
                                                    {300, "Min"},     {365, "Max"},              {460, "Center Frequency"},
                                                    {580, "Span"}};
    for (const auto& [x, text] : headings)
        dc.TextOut(x, y, text);
    dc.SelectObject(&normal);
    // Scales belong to the view and not to a trace, so they are read once and repeated in each
    // row.
    const std::string vmin = FormatEngineeringValueEx("dB", digits.vertical, GetVerticalMinimum());
    const std::string vmax = FormatEngineeringValueEx("dB", digits.vertical, GetVerticalMaximum());
    const std::string centre = FormatEngineeringValueEx("Hz", digits.horizontal, GetHorizontalCenter());
    const std::string span = FormatEngineeringValueEx("Hz", digits.horizontal, GetHorizontalSpan());
    for (CAxTrace* trace : m_traces) {
        y -= row;
        ZTChannel* channel = trace->GetSourceChannel();
        // Black stands in on a monochrome printer or for a trace without a channel.
        dc.SetTextColor(colour && channel ? channel->GetPrintColor() : 0);
        dc.TextOut(50, y, channel ? channel->GetName() : std::string());
        dc.TextOut(140, y, GetFftWindowName(trace->GetWindowType()));
        dc.TextOut(230, y, std::to_string(trace->GetNumPoint()));
        dc.TextOut(300, y, vmin);
        dc.TextOut(365, y, vmax);
        dc.TextOut(460, y, centre);
        dc.TextOut(580, y, span);
    }

    CVistrelWrapper control(ControlDispatch().get());
    ComPtr<IVistrelCursor> cursors[2];
    bool visible[2] = {false, false};
    for (std::int16_t i = 0; i < 2; ++i) {
        ComPtr<IDispatch> d;
        control.GetCursor(i, d.put());
        if (d && SUCCEEDED(d->QueryInterface(IID_IVistrelCursor, cursors[i].putVoid())) && cursors[i]) {
            VARIANT_BOOL v = VARIANT_FALSE;
            cursors[i]->get_Visible(&v);
            visible[i] = v != VARIANT_FALSE;
        }
    }
    if (visible[0] || visible[1]) {
        // The gap of one and a half rows matches what onPrint set aside for the cursor table.
        y -= row * 3 / 2;
        dc.SelectObject(&bold);
        dc.SetTextColor(0);
        const std::pair<int, const char*> cursorHeadings[] = {{140, "Cursors"}, {230, "Channel"}, {300, "Frequency"}, {365, "dB"}};
        for (const auto& [x, text] : cursorHeadings)
            dc.TextOut(x, y, text);
        dc.SelectObject(&normal);
        for (int i = 0; i < 2; ++i) {
            if (!visible[i])
                continue;
            y -= row;
            IVistrelCursor* c = cursors[i].get();
            dc.SetTextColor(0);
            if (colour) {
                std::uint32_t ole = 0;
                c->get_Color(&ole);
                COLORREF rgb = 0;
                dc.SetTextColor(OleTranslateColor(ole, &rgb) ? rgb : (ole & 0xFFFFFF));
            }
            dc.TextOut(140, y, std::to_string(i + 1));
            ComPtr<IVornGraphic> graphic;
            // A cursor that is on no graphic prints its number and frequency, but neither channel
            // name nor level.
            const bool attached = c->get_Graphic(graphic.put()) == S_OK && graphic;
            if (attached) {
                BSTR name = nullptr;
                graphic->get_Name(&name);
                dc.TextOut(230, y, zt::com::bstrToLatin1(name));
                // The string returned by get_Name belongs to the caller and is freed once it has
                // been printed; freeing a null one does nothing.
                SysFreeString(name);
            }
            double position = 0.0;
            c->get_Position(&position);
            dc.TextOut(300, y, FormatEngineeringValueEx("Hz", digits.horizontal, position));
            if (attached) {
                double value = 0.0;
                c->get_Value(&value);
                dc.TextOut(365, y, FormatEngineeringValueEx("dB", digits.vertical, value));
            }
        }
    }
    dc.SetBkMode(oldBk);
    dc.SetTextAlign(oldAlign);
    dc.SetTextColor(oldText);
}
