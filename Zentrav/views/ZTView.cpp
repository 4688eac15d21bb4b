/*
 * Draws a time-domain plot from a cached background bitmap and prints the same plot on one page.
 * ResizePlot sizes the plot and makes the bitmap, DrawBackground fills it, and each screen paint
 * goes through OnDraw to PaintPlot, which adds traces and overlay and copies the result to the
 * window. Printing reuses these methods with m_printing set, so they draw straight on the
 * printer's context and the plot size temporarily holds page units. onBeginPrinting saves the
 * screen plot size and takes the redraw mutex; onEndPrinting restores the plot and releases it.
 */
#include "views/ZTView.h"
#include "views/ZTPreviewView.h"

#include "views/ZTChildFrm.h"
#include "views/ZTPrintLayout.h"
#include "views/ZTViewServices.h"

#include "gdi/dc.h"
#include "model/ZTLogo.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "model/engunits.h"
#include "ui/application.h"
#include "ui/mainframe.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/clock.h"
#include "win/wait.h"

#include <QCoreApplication>
#include <QLocale>
#include <QScrollBar>

#include <cmath>
#include <new>
#include <vector>

using namespace zt::gdi;

uint32_t ZTDefaultTickCount() { return zt::win::tickCount(); }

namespace {

// Holds the system's paint mutex when the poll got it, and releases it only then.
class PaintMutexPoll {
public:
    // Polls with a zero timeout, so a paint does not block here. A timeout still lets the paint go
    // on. A result that is acquired but not object 0 skips the paint, yet the mutex is kept in
    // m_mutex so that the destructor gives it back.
    explicit PaintMutexPoll(const zt::win::Mutex* mutex)
    {
        if (!mutex)
            return;
        const zt::win::WaitResult r = zt::win::waitOne(*mutex, 0);
        if (r.acquired()) {
            m_mutex = mutex;
            m_go = r.isObject(0);
        } else {
            m_go = r.timedOut();
        }
    }
    ~PaintMutexPoll()
    {
        if (m_mutex)
            m_mutex->release();
    }
    // A copy would release the same mutex a second time.
    PaintMutexPoll(const PaintMutexPoll&) = delete;
    PaintMutexPoll& operator=(const PaintMutexPoll&) = delete;
    // Paint on: got it, or another thread holds it.
    bool go() const { return m_go; }

private:
    // Set only while this object owns the mutex; null means there is nothing to release.
    const zt::win::Mutex* m_mutex = nullptr;
    // Starts true so that a view without a system, which passes a null mutex, still paints.
    bool m_go = true;
};

void registerViewStrings()
{
    // The static initialiser runs once, on the first view; a text already registered under this id
    // is kept.
    static const bool done = [] {
        if (!zt::ui::findString(kZTStrCommandFailed))
            zt::ui::registerString(kZTStrCommandFailed, "Command failed.");
        return true;
    }();
    (void)done;
}

} // namespace

ZTView::ZTView(QWidget* parent) : zt::ui::ScrollView(parent), m_tickClock(ZTDefaultTickCount)
{
    registerViewStrings();
    // The view has its own scroll bars and paints every pixel of its client area itself.
    showScrollBar(Qt::Horizontal, true);
    showScrollBar(Qt::Vertical, true);
    setFrameShape(QFrame::NoFrame);
    // Qt then does no erase of its own before a paint, which would show as flicker. In return, a
    // strip that a paint leaves out is not cleared by anyone else.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setAutoFillBackground(false);

    on(ztviewcmd::FullScreen, [this] { OnFullScreen(); });
    on(ztviewcmd::LeftBar, [this] { OnToggleLeftBar(); });
    on(ztviewcmd::StatusBar, [this] { OnToggleStatusBar(); });
    // Both print commands run DoFilePrint; the framework's job tells them apart (Print Direct
    // asks no dialog).
    on(zt::ui::cmd::FilePrint, [this] {
        m_printCommand = zt::ui::cmd::FilePrint;
        DoFilePrint();
    });
    on(zt::ui::cmd::FilePrintDirect, [this] {
        m_printCommand = zt::ui::cmd::FilePrintDirect;
        DoFilePrint();
        // Back to the normal command, so that a later DoFilePrint called from elsewhere does not
        // inherit the direct one.
        m_printCommand = zt::ui::cmd::FilePrint;
    });
    on(zt::ui::cmd::FilePrintPreview, [this] { OnFilePrintPreview(); });
}

ZTView::~ZTView()
{
    markDead();
    // The tab goes while the view is still whole: its bar's pages read the view up to the end.
    m_displayBar.reset();
    // The remaining child windows are re-tiled once this one is gone.
    zt::ui::post(zt::ui::mainWindowHandle(), zt::ui::msg::Command,
                 zt::ui::makeCommandWParam(ztviewcmd::TileVertically.value, 0), 0);
    // A view destroyed in the middle of a print job must give the redraw mutex back, or the
    // threads that wait for it would stay blocked.
    if (m_printLockHeld) {
        if (ZTSystem* system = GetSystem())
            system->GetRedrawMutex().release();
        m_printLockHeld = false;
    }
}

// Null when there is no document or it is of another type, so callers test the result before use.
ZTSystem* ZTView::GetSystem() const { return dynamic_cast<ZTSystem*>(document()); }

ZTChildFrm* ZTView::GetChildFrame() const { return dynamic_cast<ZTChildFrm*>(frame()); }

// An empty function is replaced by the platform clock, because calling an empty std::function
// throws.
void ZTView::SetTickClock(TickClock clock) { m_tickClock = clock ? std::move(clock) : TickClock(ZTDefaultTickCount); }

uint32_t ZTView::GetTickCount() const { return m_tickClock(); }

// Queues a paint event instead of painting at once, so a paint that failed can return first and be
// tried again later.
void ZTView::ScheduleRepaint() { viewport()->update(); }

// ---- colours ----

void ZTView::SetBackgroundColor(COLORREF color, bool redraw)
{
    m_prevBackgroundColor = m_backgroundColor;
    m_backgroundColor = color;
    // Without redraw the colour is only stored, and it shows after the next rebuild. The rebuild
    // comes before the hook, so OnBackgroundColorChanged finds the new background in place.
    if (redraw) {
        DrawBackground(nullptr);
        OnBackgroundColorChanged();
    }
}

void ZTView::SetGridColor(COLORREF color, bool redraw)
{
    m_prevGridColor = m_gridColor;
    m_gridColor = color;
    if (redraw)
        DrawBackground(nullptr);
}

void ZTView::SetXAxisColor(COLORREF color, bool redraw)
{
    m_prevXAxisColor = m_xAxisColor;
    m_xAxisColor = color;
    if (redraw)
        DrawBackground(nullptr);
}

void ZTView::SetYAxisColor(COLORREF color, bool redraw)
{
    m_prevYAxisColor = m_yAxisColor;
    m_yAxisColor = color;
    if (redraw)
        DrawBackground(nullptr);
}

void ZTView::SetGridShown(bool shown)
{
    m_gridShown = shown;
    // This renews the cached bitmap only; the window shows it at its next paint, which the caller
    // has to request. Traces kept in the bitmap by persistence are wiped as well.
    DrawBackground(nullptr);
}

void ZTView::SetXAxisShown(bool shown)
{
    m_xAxisShown = shown;
    DrawBackground(nullptr);
}

void ZTView::SetYAxisShown(bool shown)
{
    m_yAxisShown = shown;
    DrawBackground(nullptr);
}

void ZTView::ChooseColor(int which)
{
    // An unknown value of which returns from the first switch, before a dialog opens, so the
    // second switch needs no default.
    COLORREF initial = 0;
    switch (which) {
    case 1: initial = m_backgroundColor; break;
    case 2: initial = m_gridColor; break;
    case 3: initial = m_xAxisColor; break;
    case 4: initial = m_yAxisColor; break;
    default: return;
    }
    // A cancelled dialog applies the unchanged colour, which rebuilds the plot all the same.
    COLORREF chosen = initial;
    // Without UI services or after a cancel, chosen keeps the initial colour. The mask keeps the
    // three colour bytes: 0xFF0000A0 becomes 0x0000A0.
    if (zt::ui::UiServices* ui = zt::ui::uiServices())
        if (auto picked = ui->chooseColor(initial))
            chosen = static_cast<COLORREF>(*picked) & 0xFFFFFF;
    switch (which) {
    case 1: SetBackgroundColor(chosen, true); break;
    case 2: SetGridColor(chosen, true); break;
    case 3: SetXAxisColor(chosen, true); break;
    case 4: SetYAxisColor(chosen, true); break;
    }
    // The setters rebuild the bitmap but do not repaint the window, so the repaint is requested
    // here.
    invalidate();
}

// ---- plot and background ----

void ZTView::ResizePlot(int height, int width, Dc* dc)
{
    // A zero size, as a collapsed window may report, keeps the current plot and bitmap.
    if (height == 0 || width == 0)
        return;
    // Takes the full area and subtracts the margins: a width of 480 with margins of 40 and 10
    // gives a plot of 430. Callers that know only the plot size must add the margins first.
    m_plotWidth = width - m_rightMargin - m_leftMargin;
    m_plotHeight = height - m_bottomMargin - m_topMargin;
    // The old bitmap goes even if the new plot size is not positive. Then none exists,
    // DrawBackground returns early on screen, and PaintPlot fills the client area evenly.
    m_background.DeleteObject();
    if (m_plotWidth > 0 && m_plotHeight > 0)
        m_background.CreateCompatibleBitmap(dc, m_plotWidth, m_plotHeight);
    // While printing, this draws on the page itself; otherwise dc only serves as the model for the
    // memory context.
    DrawBackground(dc);
    OnPlotResized();
}

void ZTView::DrawBackground(Dc* dc)
{
    Dc mem;
    Dc* target = dc;
    // Only a print job that passes its context draws directly. All other calls, also those with a
    // null dc, rebuild m_background through a memory context.
    if (!(m_printing && dc)) {
        if (!m_background.isCreated())
            return; // nothing to rebuild before the plot has a size
        if (!mem.CreateCompatibleDC(dc)) {
            ScheduleRepaint();
            return;
        }
        if (dc)
            mem.SetMapMode(dc->GetMapMode());
        if (!mem.SelectObject(&m_background)) {
            ScheduleRepaint();
            return;
        }
        target = &mem;
    }

    Brush fill(m_backgroundColor);
    target->FillRect(RECT{0, 0, m_plotWidth, m_plotHeight}, &fill);
    if (m_gridShown)
        DrawGrid(target);
    const int w = m_plotWidth;
    const int h = m_plotHeight;
    // These two rulers and the two vertical ones at x 0 and w frame the plot and do not depend on
    // the shown flags, which switch just the middle rulers.
    DrawAxes(target, 0, 0, w, 0);
    DrawAxes(target, 0, h, w, h);
    if (m_xAxisShown) {
        // The division is done in whole pixels before the multiplication: a height of 363 with 8
        // divisions gives 45 * 4.0 = 180, not 181. m_vertDivisions must not be 0 here; the
        // vertical ruler below needs the same of m_horzDivisions.
        const int y = static_cast<int>((h / static_cast<int>(m_vertDivisions)) * (m_vertDivisions * 0.5));
        DrawAxes(target, 0, y, w, y);
    }
    DrawAxes(target, 0, 0, 0, h);
    DrawAxes(target, w, 0, w, h);
    if (m_yAxisShown) {
        const int x = static_cast<int>((w / static_cast<int>(m_horzDivisions)) * (m_horzDivisions * 0.5));
        DrawAxes(target, x, 0, x, h);
    }
    mem.DeleteDC();
    // Restarts the persistence period that PaintPlot measures. The early returns above leave the
    // old time in place.
    m_lastBackgroundTime = GetTickCount();
    ++m_backgroundRebuilds;
}

void ZTView::DrawGrid(Dc* dc)
{
    // Both counts are divisors in the steps below.
    if (m_horzDivisions == 0 || m_vertDivisions == 0)
        return;
    // Each division has five steps: a width of 400 with 10 divisions gives 8 pixels. The step
    // stays a double, so rounding does not add up across the plot.
    const double xStep = double(m_plotWidth) / m_horzDivisions / 5.0;
    const double yStep = double(m_plotHeight) / m_vertDivisions / 5.0;
    const bool printing = m_printing;
    Pen pen;
    const Pen* oldPen = nullptr;
    // A page is drawn with pen strokes instead of SetPixel, because a stroke is measured in
    // logical units: at 600 dpi one unit covers 6 printer dots, while a single pixel would be one
    // dot.
    if (printing) {
        pen.CreatePen(PS_SOLID, 0, m_gridColor);
        oldPen = dc->SelectObject(&pen);
    }
    const unsigned columns = m_horzDivisions * 5;
    const unsigned rows = m_vertDivisions * 5;
    for (unsigned i = 0; i < columns; ++i) {
        const int x = static_cast<int>(i * xStep);
        for (unsigned j = 0; j < rows; ++j) {
            // Keeps the points that lie on a division line. With 10 by 8 divisions there are 50 *
            // 40 = 2000 candidates, of which 720 are drawn, 80 of them as small crosses where two
            // lines meet.
            const bool onColumn = i % 5 == 0;
            const bool onRow = j % 5 == 0;
            if (!onColumn && !onRow)
                continue;
            const int y = static_cast<int>(j * yStep);
            if (onColumn && onRow) {
                if (printing) {
                    dc->MoveTo(x - 1, y);
                    dc->LineTo(x + 1, y);
                    dc->MoveTo(x, y - 1);
                    dc->LineTo(x, y + 1);
                } else {
                    dc->SetPixel(x, y, m_gridColor);
                    dc->SetPixel(x - 1, y, m_gridColor);
                    dc->SetPixel(x + 1, y, m_gridColor);
                    dc->SetPixel(x, y - 1, m_gridColor);
                    dc->SetPixel(x, y + 1, m_gridColor);
                }
            } else if (printing) {
                dc->MoveTo(x, y);
                dc->LineTo(x, y + 1);
            } else {
                dc->SetPixel(x, y, m_gridColor);
            }
        }
    }
    // The local pen must be deselected before it is destroyed at the end of the method.
    if (printing && oldPen)
        dc->SelectObject(oldPen);
}

// Draws tick marks only, without a line joining them. Positions run from 0 along the whole plot
// width or height; the end point just tells the direction, so equal x values mean a vertical
// ruler.
void ZTView::DrawAxes(Dc* dc, int x1, int y1, int x2, int y2)
{
    (void)y2;
    const bool vertical = x1 == x2;
    const unsigned n = (vertical ? m_vertDivisions : m_horzDivisions) * 5;
    if (n == 0)
        return;
    // PolyPolyline takes one flat array: points 2k and 2k+1 are the ends of tick k, and each entry
    // in counts is 2.
    std::vector<POINT> points;
    std::vector<std::uint32_t> counts;
    try {
        points.resize(std::size_t(n) * 2);
        counts.assign(n, 2);
    } catch (const std::bad_alloc&) {
        return; // no room for the ticks: the ruler is left out
    }
    // Kept as a double and truncated per tick: 430 pixels over 50 ticks give 8.6, so tick 49 lands
    // at 421, where a whole step of 8 would end at 392.
    const double spacing = double(vertical ? m_plotHeight : m_plotWidth) / n;
    for (unsigned k = 0; k < n; ++k) {
        // Every fifth tick starts a division and reaches 4 units to each side; the others reach 2.
        const int h = k % 5 == 0 ? 4 : 2;
        const int at = static_cast<int>(k * spacing);
        if (vertical) {
            points[2 * k] = {x1 - h, at};
            points[2 * k + 1] = {x1 + h, at};
        } else {
            points[2 * k] = {at, y1 - h};
            points[2 * k + 1] = {at, y1 + h};
        }
    }
    Pen pen(PS_SOLID, 1, vertical ? m_yAxisColor : m_xAxisColor);
    const Pen* old = dc->SelectObject(&pen);
    dc->PolyPolyline(points.data(), counts.data(), static_cast<int>(n));
    if (old)
        dc->SelectObject(old);
}

// ---- paint ----

void ZTView::onDraw(Dc& dc) { OnDraw(dc); }

void ZTView::OnDraw(Dc& dc)
{
    ZTSystem* system = GetSystem();
    // Lives until the method returns, so a mutex that was acquired stays held during the whole of
    // PaintPlot.
    PaintMutexPoll poll(system ? &system->GetChannelListMutex() : nullptr);
    if (!poll.go())
        return;
    PaintPlot(dc);
}

void ZTView::PaintPlot(Dc& dc)
{
    // Fill, grid and rulers are already on the page, put there by ResizePlot, so no bitmap or copy
    // is involved.
    if (m_printing) {
        DrawTraces(&dc);
        DrawOverlay(&dc);
        return;
    }

    // The background is rebuilt on request, and with a finite persistence once it has expired.
    if ((m_persistence != 0 || m_eraseRequest) &&
        (m_eraseRequest ||
         (m_persistence != kPersistInfinite &&
          static_cast<uint32_t>(GetTickCount() - m_lastBackgroundTime) > static_cast<uint32_t>(m_persistence)))) {
        // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32
        // ms. With a persistence of 500 the rebuild comes once more than 500 ms have passed, and
        // it clears the traces collected so far.
        DrawBackground(nullptr);
        m_eraseRequest = false;
    }

    const int clientW = viewport()->width();
    const int clientH = viewport()->height();
    if (!m_background.isCreated()) {
        // No plot yet (never sized): an even background instead of garbage.
        Brush fill(m_backgroundColor);
        dc.FillRect(RECT{0, 0, clientW, clientH}, &fill);
        return;
    }

    const int w = m_plotWidth;
    const int h = m_plotHeight;
    Dc background;
    if (!background.CreateCompatibleDC(&dc)) {
        ScheduleRepaint();
        return;
    }
    background.SetMapMode(dc.GetMapMode());
    if (!background.SelectObject(&m_background)) {
        ScheduleRepaint();
        return;
    }
    Dc copy;
    Bitmap copyBitmap;
    // Copies the background as it is at the moment of the call, so the place of the call decides
    // whether the copy contains the traces.
    auto makeCopy = [&]() -> bool {
        if (!copy.CreateCompatibleDC(&dc) || !copyBitmap.CreateCompatibleBitmap(&dc, w, h) ||
            !copy.SelectObject(&copyBitmap))
            return false;
        copy.SetMapMode(dc.GetMapMode());
        return copy.BitBlt(0, 0, w, h, &background, 0, 0, SRCCOPY);
    };

    Dc* target = &background;
    // Without persistence the copy is made before the traces, so they and the overlay land on the
    // copy and the cached background stays free of them for the next paint.
    if (m_persistence == 0) {
        if (!makeCopy()) {
            ScheduleRepaint();
            return;
        }
        target = &copy;
    }
    DrawTraces(target);
    if (m_persistence != 0) {
        // The traces stay in the background; the overlay goes on a copy so it never persists.
        if (!makeCopy()) {
            ScheduleRepaint();
            return;
        }
        target = &copy;
    }
    DrawOverlay(target);

    // The top strip spans the full width; the side strips run between top and bottom margin. The
    // left and bottom strips are left to virtual methods that draw nothing by default, so a
    // derived view that sets these margins has to paint them.
    Brush fill(m_backgroundColor);
    if (m_topMargin > 0)
        dc.FillRect(RECT{0, 0, clientW, m_topMargin}, &fill);
    if (m_leftMargin > 0)
        DrawLeftMargin(&dc, 0, m_topMargin, m_leftMargin, clientH - m_bottomMargin);
    if (m_bottomMargin > 0)
        DrawBottomMargin(&dc, 0, clientH - m_bottomMargin, clientW, clientH);
    if (m_rightMargin > 0)
        dc.FillRect(RECT{clientW - m_rightMargin, m_topMargin, clientW, clientH - m_bottomMargin}, &fill);

    // The finished image reaches the window in one copy, so no half-drawn state is seen.
    dc.BitBlt(m_leftMargin, m_topMargin, w, h, target, 0, 0, SRCCOPY);
}

void ZTView::onSize(int width, int height)
{
    if (width != 0 && height != 0)
        ResizePlot(height, width, nullptr);
}

void ZTView::onInitialUpdate() { zt::ui::ScrollView::onInitialUpdate(); }

std::intptr_t ZTView::onMessage(const zt::ui::Message& m)
{
    // Turns the message into a repaint request instead of painting inside the handler; 0 reports
    // it as handled.
    if (m.msg == zt::ui::msg::Paint) {
        invalidate();
        return 0;
    }
    return zt::ui::ScrollView::onMessage(m);
}

// ---- child-frame commands ----

void ZTView::OnFullScreen()
{
    ZTChildFrm* child = GetChildFrame();
    zt::ui::MainFrame* main = child ? child->mainFrame() : nullptr;
    if (!main) {
        if (zt::ui::Application* app = zt::ui::Application::instance())
            main = app->mainFrame();
    }
    // Casts across to an interface that the concrete main frame implements beside MainFrame; a
    // null main or a frame without it yields null.
    auto* fullScreen = dynamic_cast<IZTFullScreenFrame*>(main);
    if (!fullScreen)
        return;
    fullScreen->ToggleFullScreen();
    // Checked after the toggle, so the child is maximised on entering full screen and left as it
    // is on leaving.
    if (fullScreen->IsFullScreen() && child && main)
        main->maximizeChild(child);
}

void ZTView::OnToggleLeftBar()
{
    if (ZTChildFrm* child = GetChildFrame())
        if (child->leftBar())
            child->showLeftBar(!child->isLeftBarVisible());
}

void ZTView::OnToggleStatusBar()
{
    if (ZTChildFrm* child = GetChildFrame())
        if (child->bottomBar())
            child->showBottomBar(!child->isBottomBarVisible());
}

// ---- printing ----

void ZTView::DoFilePrint()
{
    zt::ui::PrintJob job;
    job.run(*this, m_printCommand);
}

bool ZTStartPrintPreview(zt::ui::Printable& view, zt::ui::Document* document, ZTSystem* system)
{
    // Counted before start(), because a preview that ends inside start() already counts down
    // through onEndPrintPreview.
    if (system)
        system->AddPrintPreview(1);
    QWidget* parent = nullptr;
    if (zt::ui::Application* app = zt::ui::Application::instance())
        parent = app->mainFrame();
    auto* preview = new zt::ui::PreviewWindow(view, document, std::make_unique<ZTPreviewView>(),
                                              {{ztviewcmd::PrintColors, "Colors..."}}, parent);
    // After a successful start the window deletes itself on close, so nobody here keeps the
    // pointer. The failure path deletes it by hand and must read isFinished() before that.
    preview->setAttribute(Qt::WA_DeleteOnClose, true);
    if (preview->start())
        return true;
    // start() ends a preview it had prepared, which counts the counter down; otherwise it is
    // counted down here.
    const bool ended = preview->isFinished();
    delete preview;
    if (!ended && system)
        system->AddPrintPreview(-1);
    return false;
}

void ZTView::OnFilePrintPreview()
{
    ZTChildFrm* child = GetChildFrame();
    if (child && child->leftBar() && child->isLeftBarVisible()) {
        // Remembers that the preview hid the bar, so a bar the user had hidden before is not shown
        // at the end.
        m_leftBarHiddenForPreview = true;
        child->showLeftBar(false);
    }
    if (!ZTStartPrintPreview(*this, document(), GetSystem())) {
        // A preview that got as far as its end gave the bar back there.
        if (m_leftBarHiddenForPreview && child) {
            child->showLeftBar(true);
            m_leftBarHiddenForPreview = false;
        }
        zt::ui::messageBox(kZTStrCommandFailed);
    }
}

void ZTView::onEndPrintPreview()
{
    if (m_leftBarHiddenForPreview) {
        if (ZTChildFrm* child = GetChildFrame())
            child->showLeftBar(true);
        m_leftBarHiddenForPreview = false;
    }
    // Balances the count that ZTStartPrintPreview added.
    if (ZTSystem* system = GetSystem())
        system->AddPrintPreview(-1);
}

bool ZTView::onPreparePrinting(zt::ui::PrintInfo& info)
{
    // Set before the call below so that it already sees a one-page job.
    info.maxPage = 1;
    return doPreparePrinting(info);
}

bool ZTWaitForPrintLock(ZTSystem* system, uint32_t limitMs, bool* taken)
{
    *taken = false;
    if (!system)
        return true;
    // The refresh thread may hold the redraw mutex while it waits for this thread to paint, so
    // the wait goes in slices that let pending paints run, and gives up after a while.
    const zt::win::Mutex& mutex = system->GetRedrawMutex();
    // The limit is tested after a slice, so even a limit of 0 waits for up to one slice of 200 ms.
    // With the default of 10000 ms that makes at most about 50 slices.
    const uint32_t start = zt::win::tickCount();
    for (;;) {
        const zt::win::WaitResult r = zt::win::waitOne(mutex, ZTView::kPrintLockSliceMs);
        if (r.acquired()) {
            *taken = true;
            return true;
        }
        // Neither acquired nor timed out means the wait itself failed, and repeating it would not
        // help.
        if (!r.timedOut())
            return false;
        if (zt::ui::UiServices* ui = zt::ui::uiServices()) {
            if (!ui->pumpPendingMessages())
                return false; // the program is quitting
        } else {
            zt::ui::MessageLoop::instance().processPending();
        }
        // The paints the refresh thread waits for.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (zt::win::tickCount() - start >= limitMs)
            return false;
    }
}

bool ZTView::WaitForPrintLock()
{
    bool taken = false;
    const bool ok = ZTWaitForPrintLock(GetSystem(), m_printLockLimitMs, &taken);
    // Records real ownership, not success: without a system the wait succeeds but takes nothing,
    // and then nothing may be released. A lock held from before stays recorded.
    m_printLockHeld = m_printLockHeld || taken;
    return ok;
}

bool ZTView::onBeginPrinting(Dc& dc, zt::ui::PrintInfo& info)
{
    // A lock that is already held is not taken again, since onEndPrinting releases it just once.
    if (!m_printLockHeld && !WaitForPrintLock()) {
        // A preview that cannot start reports it itself.
        if (!info.preview)
            zt::ui::messageBox(kZTStrCommandFailed);
        return false;
    }
    // The page overwrites the plot size, so the screen values are kept for onEndPrinting.
    m_screenPlotWidth = m_plotWidth;
    m_screenPlotHeight = m_plotHeight;
    // One plane with 2 colours counts as monochrome; more of either counts as colour.
    m_printerColourMode =
        (dc.GetDeviceCaps(PLANES) > 1 || dc.GetDeviceCaps(NUMCOLORS) > 2) ? kColourPrinter : kMonochromePrinter;
    return true;
}

void ZTView::onPrepareDC(Dc& dc, zt::ui::PrintInfo& info)
{
    if (dc.IsPrinting()) {
        // The mode comes first, because the extents below have an effect only in a mode with free
        // scaling. 800 units over 8 inches make 100 units per inch, and the negative height makes
        // y grow upwards, so places down the page have negative y.
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(800, -800);
        dc.SetViewportExt(dc.GetDeviceCaps(LOGPIXELSX) * 8, dc.GetDeviceCaps(LOGPIXELSY) * 8);
    }
    zt::ui::Printable::onPrepareDC(dc, info);
}

void ZTView::PrintHeader(Dc& dc, const zt::ui::PrintInfo&, RECT* drawRect)
{
    const bool colour = m_printerColourMode == kColourPrinter;
    const COLORREF colourOfHeader = colour ? RGB(255, 0, 0) : RGB(0, 0, 0);
    const unsigned oldAlign = dc.SetTextAlign(TA_LEFT | TA_TOP);
    LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = FW_BOLD;
    Font font(lf);
    const Font* oldFont = dc.SelectObject(&font);
    const COLORREF oldText = dc.SetTextColor(colourOfHeader);
    const int oldBk = dc.SetBkMode(TRANSPARENT);
    Pen pen(PS_SOLID, 2, colourOfHeader);
    const Pen* oldPen = dc.SelectObject(&pen);

    TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    const int t = tm.tmHeight;
    dc.MoveTo(0, -50 - t);
    dc.LineTo(drawRect->right, -50 - t);
    // Moves the top below the header for the caller: with a text height of 16 the rule is at -66
    // and the top drops by 91.
    drawRect->top += -50 - t - 25;

    const QDateTime now = ZTGetViewServices().Now();
    const QLocale locale = QLocale::system();
    std::string line = ZTGetViewServices().GetVersionText();
    line += std::string(13, ' ');
    line += locale.toString(now.date(), QLocale::LongFormat).toLatin1().toStdString();
    line += "  ";
    line += locale.toString(now.time(), QLocale::ShortFormat).toLatin1().toStdString();
    dc.TextOut(0, -50, line);

    DrawLogo(colourOfHeader, dc, RECT{drawRect->right - 150, -60, drawRect->right - 11, -26});

    // The local pen and font must leave the context before they are destroyed, and the page gets
    // its former text settings back.
    if (oldPen)
        dc.SelectObject(oldPen);
    dc.SetBkMode(oldBk);
    dc.SetTextColor(oldText);
    if (oldFont)
        dc.SelectObject(oldFont);
    dc.SetTextAlign(oldAlign);
}

void ZTView::onPrint(Dc& dc, zt::ui::PrintInfo& info)
{
    // Sends DrawBackground, DrawGrid and PaintPlot to the page instead of the bitmap. Each way out
    // of this method has to clear it again.
    m_printing = true;
    RECT draw = fromQRect(info.drawRect);
    dc.DPtoLP(&draw);
    m_printPageWidth = draw.Width();
    PrintHeader(dc, info, &draw);
    if (info.curPage >= 2) {
        m_printing = false;
        return;
    }

    const SIZE ext = dc.GetWindowExt();
    // The plot code counts y downwards as on screen, so the sign of the height is flipped: -800
    // becomes 800. The origin puts the plot's 0, 0 below the header and kZTPrintLeftGap to the
    // right.
    dc.SetWindowOrg(draw.left - kZTPrintLeftGap, draw.top);
    dc.SetWindowExt(ext.cx, -ext.cy);

    const int rows = GetPrintRowCount();
    const ZTPrintPlotSize plot =
        ZTComputePrintPlot(draw.Width(), std::abs(draw.Height()), rows, HasPrintCursorGap());

    Dc probe;
    // Tested before any colour changes, so this exit has just the mapping and m_printing to undo
    // and leaves a page with the header alone.
    if (plot.width <= 0 || plot.height <= 0 || !probe.CreateCompatibleDC(&dc)) {
        dc.SetWindowExt(ext.cx, ext.cy);
        dc.SetWindowOrg(0, 0);
        m_printing = false;
        return;
    }
    probe.DeleteDC();

    const bool mono = m_printerColourMode != kColourPrinter;
    // Until the end of the page the previous-colour fields hold the screen colours, so nothing
    // called in between may use the colour setters, which overwrite them.
    m_prevBackgroundColor = m_backgroundColor;
    m_backgroundColor = RGB(255, 255, 255);
    const COLORREF lines = mono ? RGB(0, 0, 0) : RGB(128, 128, 128);
    m_prevGridColor = m_gridColor;
    m_gridColor = lines;
    m_prevXAxisColor = m_xAxisColor;
    m_xAxisColor = lines;
    m_prevYAxisColor = m_yAxisColor;
    m_yAxisColor = lines;
    ApplyTracePrintColors(mono);

    // Draws the background on the page, so it must precede OnDraw, whose traces the fill would
    // otherwise cover.
    ResizePlot(plot.height, plot.width, &dc);
    OnDraw(dc);

    // Text uses upward y again, with 0 still at the top of the plot: for a draw.top of -91 both
    // mappings put it 91 units down. A label at -m_plotHeight - 6 therefore sits 6 units under the
    // plot.
    dc.SetWindowOrg(draw.left, -draw.top);
    dc.SetWindowExt(ext.cx, ext.cy);
    const unsigned oldAlign = dc.SetTextAlign(TA_CENTER | TA_TOP);
    LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = FW_BOLD;
    Font bold(lf);
    const Font* oldFont = dc.SelectObject(&bold);
    const COLORREF oldText = dc.SetTextColor(mono ? RGB(0, 0, 0) : RGB(128, 128, 128));
    const int oldBk = dc.SetBkMode(TRANSPARENT);

    double left = 0.0;
    double span = 0.0;
    if (GetPrintTimeWindow(&left, &span) && m_horzDivisions > 0) {
        // One unit for the whole axis; the labels at the plot's edges stay within its width (and
        // so on the page), and where neighbours would touch only every second (third...) prints.
        std::vector<double> times;
        // Both edges get a label, so 10 divisions give 11 times; a window from -0.005 s spanning
        // 0.01 s steps by 0.001 s.
        for (unsigned i = 0; i <= m_horzDivisions; ++i)
            times.push_back(left + span * i / m_horzDivisions);
        const std::vector<std::string> labels = FormatEngineeringAxis("s", times);
        std::vector<int> widths;
        std::vector<int> centres;
        for (unsigned i = 0; i < labels.size(); ++i) {
            widths.push_back(dc.GetTextExtent(labels[i]).cx);
            centres.push_back(ZTPrintLabelCentre(kZTPrintLeftGap + static_cast<int>(i * m_plotWidth / m_horzDivisions),
                                                 widths.back(), kZTPrintLeftGap,
                                                 kZTPrintLeftGap + static_cast<int>(m_plotWidth)));
        }
        const int step = ZTPrintLabelStep(centres, widths, dc.GetTextExtent("  ").cx);
        for (size_t i = 0; i < labels.size(); i += static_cast<size_t>(step))
            dc.TextOut(centres[i], -m_plotHeight - 6, labels[i]);
    }
    PrintInfoTable(dc, mono);

    dc.SetBkMode(oldBk);
    dc.SetTextColor(oldText);
    if (oldFont)
        dc.SelectObject(oldFont);
    dc.SetTextAlign(oldAlign);
    // Gives the screen colours back before m_printing is cleared, so the rebuild in onEndPrinting
    // uses them.
    m_backgroundColor = m_prevBackgroundColor;
    m_gridColor = m_prevGridColor;
    m_xAxisColor = m_prevXAxisColor;
    m_yAxisColor = m_prevYAxisColor;
    RestoreTraceColors();
    m_printing = false;
}

// Replaces the page-sized plot with a screen-sized one, then gives up the lock. The saved size
// excludes the margins, which ResizePlot subtracts again, so they are added: 430 with margins of
// 40 and 10 is passed as 480.
void ZTView::onEndPrinting(Dc&, zt::ui::PrintInfo&)
{
    m_printing = false;
    // The plot of the window's client area again; a window not on screen gets back the plot it had.
    if (isVisible() && viewport()->width() > 0 && viewport()->height() > 0)
        ResizePlot(viewport()->height(), viewport()->width(), nullptr);
    else if (m_screenPlotWidth > 0 && m_screenPlotHeight > 0)
        ResizePlot(m_screenPlotHeight + m_topMargin + m_bottomMargin, m_screenPlotWidth + m_leftMargin + m_rightMargin,
                   nullptr);
    m_screenPlotWidth = m_screenPlotHeight = 0;
    // Released after the screen plot is back, so another thread cannot get the redraw mutex while
    // the plot still has page size.
    if (m_printLockHeld) {
        if (ZTSystem* system = GetSystem())
            system->GetRedrawMutex().release();
        m_printLockHeld = false;
    }
}
