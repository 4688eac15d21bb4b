// The control's interaction: zooming and scrolling the container's window from the strip, the
// wheel and the mouse modes, dragging the measurement cursors, and the two context menus.
#include "vistrelctrl.h"

#include "cursor.h"
#include "resources.h"

#include "com/bstr.h"
#include "ui/menu.h"
#include "uicore/uiservices.h"
#include "vornbuffer.h"
#include "win/sinks.h"

#include <QAction>
#include <QMenu>

#include <cmath>
#include <vector>

namespace zt::vistrel {

namespace {

// The tone of a refused zoom: 1000 Hz for 100 ms.
constexpr unsigned kResolutionBeep = 1000;

// Positions are measured in window widths from the window's centre, so the visible window runs
// from -0.5 to 0.5. A failed getter yields the fallback even if it has already written to v.
double position(IVornGraphics* g, HRESULT (IVornGraphics::*get)(double*), double fallback)
{
    double v = fallback;
    if (FAILED((g->*get)(&v)))
        return fallback;
    return v;
}

} // namespace

// ---- Horizontal operations ----------------------------------------------------------------------

int VistrelCtrl::referenceGraphic(ComPtr<IVornGraphic>& graphic, ComPtr<IVornBuffer>& buffer) const
{
    graphic = nullptr;
    buffer = nullptr;
    std::int32_t count = 0;
    if (!graphics_ || FAILED(graphics_->get_Count(&count)) || count <= 0)
        return -1;
    // One entry per graphic, skipped ones included, so that an index into extents stays the
    // collection's 1-based item number minus one.
    std::vector<zoom::GraphicExtent> extents(static_cast<std::size_t>(count));
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IVornGraphic> g;
        if (FAILED(graphics_->get_Item(i, g.put())) || !g || !graphicVisible(g.get()))
            continue;
        ComPtr<IVornBuffer> b;
        std::int64_t size = 0;
        if (FAILED(g->get_Buffer(b.put())) || !b || FAILED(b->get_Size(&size)))
            continue;
        extents[static_cast<std::size_t>(i - 1)] = {true, size};
    }
    const int index = zoom::referenceGraphic(extents);
    if (index < 0)
        return -1;
    if (FAILED(graphics_->get_Item(index + 1, graphic.put())) || !graphic || FAILED(graphic->get_Buffer(buffer.put())) ||
        !buffer)
        return -1;
    return index;
}

// Gate for the steps that narrow the window. Without a usable reference graphic it refuses
// silently; when the window is already too fine for the buffer's size it also sounds the tone.
bool VistrelCtrl::resolutionAllows() const
{
    ComPtr<IVornGraphic> g;
    ComPtr<IVornBuffer> b;
    if (referenceGraphic(g, b) < 0)
        return false; // nothing to zoom into
    double start = 0, finish = 0, bufStart = 0, bufFinish = 0;
    std::int64_t size = 0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    b->get_Start(&bufStart);
    b->get_Finish(&bufFinish);
    b->get_Size(&size);
    if (zoom::belowResolution(start, finish, bufStart, bufFinish, size)) {
        zt::win::beep(kResolutionBeep);
        return false;
    }
    return true;
}

void VistrelCtrl::keepWindowOnData()
{
    if (!graphics_)
        return;
    if (auto w = zoom::endAtRight(position(graphics_.get(), &IVornGraphics::get_GraphicsFinishPos, 0.5)))
        graphics_->SetHorScalePos(w->start, w->finish);
    // Start is read again after the possible shift above. Running last, this check wins: a window
    // that would begin below 0 Hz is moved so that 0 Hz sits at its left edge.
    double start = 0;
    if (SUCCEEDED(graphics_->get_Start(&start)) && start < 0)
        graphics_->HorizontalAlign(0, -0.5);
}

// Common ending of the horizontal operations. Hosts are told to update their labels even if the
// window did not change, and bgDirty_ is set before the redraw so that the redraw finds it.
void VistrelCtrl::finishHorizontal()
{
    if (graphics_ && events_)
        events_->fire(dispid::HorizontalLabelUpdate, static_cast<IDispatch*>(static_cast<_DVistrel*>(this)));
    bgDirty_ = true;
    redrawNow();
}

void VistrelCtrl::zoomIn()
{
    if (graphics_) {
        const double lo = position(graphics_.get(), &IVornGraphics::get_GraphicsStartPos, -0.5);
        const double hi = position(graphics_.get(), &IVornGraphics::get_GraphicsFinishPos, 0.5);
        // hi - lo is the width of the data in windows. The factor leaves a small margin: 0.99
        // counts as fitting, 0.9995 does not, as it comes to 1.0005.
        if ((hi - lo) * 1.001 < 1) {
            // All the data fit in less than the window: they fill it from 0 Hz.
            if (auto w = zoom::fitWindow(lo, hi)) {
                graphics_->SetHorScalePos(w->start, w->finish);
                graphics_->HorizontalAlign(0, -0.5);
            }
        } else if (resolutionAllows()) {
            // Keeps the middle half of the window: 0 to 1000 Hz becomes 250 to 750 Hz.
            graphics_->SetHorScalePos(-0.25, 0.25);
        }
    }
    finishHorizontal();
}

void VistrelCtrl::zoomOut()
{
    if (graphics_) {
        const double lo = position(graphics_.get(), &IVornGraphics::get_GraphicsStartPos, -0.5);
        const double hi = position(graphics_.get(), &IVornGraphics::get_GraphicsFinishPos, 0.5);
        // Widens only while the data exceed the window, to twice its width: 1000 to 2000 Hz
        // becomes 500 to 2500 Hz. An infinite extent would pass the comparison, hence isfinite.
        if ((hi - lo) * 0.999 > 1 && std::isfinite(hi - lo))
            graphics_->SetHorScalePos(-1, 1);
        keepWindowOnData();
    }
    finishHorizontal();
}

// Fills both ends even when it returns false.
bool VistrelCtrl::plotExtent(int& left, int& right) const
{
    left = margins_.left;
    right = clientWidth() - margins_.right;
    return right > left;
}

// Ends the current mouse mode, so a zoom by band works once and the host has to choose the mode
// again for another.
void VistrelCtrl::resetMouse()
{
    mouseState_ = 0;
    mouseMode_ = ModeNormal;
    updateCursorShape();
}

void VistrelCtrl::zoomToBand(int x0, int x1)
{
    int left = 0, right = 0;
    plotExtent(left, right);
    // A plot without width has no band to show: the window stays exactly as it is.
    const std::optional<zoom::Window> w = zoom::bandWindow(x0, x1, left, right);
    if (graphics_ && w) {
        // A refused zoom still goes on to keepWindowOnData and the common ending.
        if (resolutionAllows())
            graphics_->SetHorScalePos(w->start, w->finish);
        keepWindowOnData();
    }
    finishHorizontal();
    resetMouse();
}

void VistrelCtrl::clickZoomOut(int x)
{
    int left = 0, right = 0;
    plotExtent(left, right);
    // Uses graphics_ without a test, so it may be called only where graphics_ is known to be set.
    auto wider = [this] {
        const double lo = position(graphics_.get(), &IVornGraphics::get_GraphicsStartPos, -0.5);
        const double hi = position(graphics_.get(), &IVornGraphics::get_GraphicsFinishPos, 0.5);
        return hi - lo > 1 && std::isfinite(hi - lo);
    };
    bool more = false;
    if (graphics_) {
        const std::optional<double> p = zoom::clickPosition(x, left, right);
        if (p && wider()) {
            // Doubles the window around the clicked point: a click at 0.25 gives -0.75 to 1.25.
            graphics_->SetHorScalePos(*p - 1, *p + 1);
            keepWindowOnData();
            more = wider();
        }
    }
    finishHorizontal();
    // The mode stays on while the data are still wider than the window, so further clicks can go
    // on zooming out; otherwise the mouse returns to normal.
    if (!more)
        resetMouse();
}

void VistrelCtrl::onStripZoomIn() { zoomIn(); }
void VistrelCtrl::onStripZoomOut() { zoomOut(); }

void VistrelCtrl::onStripScroll(zoom::ScrollCode code, int value, int thumb)
{
    const int page = zoom::scrollPage(horStep_);
    const long long n = value;
    double lo = -1, hi = 1;
    if (graphics_) {
        lo = position(graphics_.get(), &IVornGraphics::get_BuffersStartPos, lo);
        hi = position(graphics_.get(), &IVornGraphics::get_BuffersFinishPos, hi);
    }
    // No target means the code asks for no movement, so neither the event nor a redraw follows.
    const std::optional<long long> target = zoom::scrollTarget(code, n, thumb, page, lo, hi);
    if (!target)
        return;
    if (graphics_) {
        // The shift is in window widths: 0.1 gives -0.4 to 0.6, the same width moved a tenth to
        // the right.
        const double g = zoom::scrollShift(n, *target, page);
        graphics_->SetHorScalePos(g - 0.5, g + 0.5);
        keepWindowOnData();
    }
    finishHorizontal();
}

// ---- Vertical operations (a vertical strip's) ---------------------------------------------------

void VistrelCtrl::onStripVertZoomIn()
{
    // Vertical changes need no label event and no check against the data's ends; a redraw is
    // enough.
    if (graphics_)
        graphics_->SetVertScalePos(-0.25, 0.25);
    redrawNow();
}

void VistrelCtrl::onStripVertZoomOut()
{
    if (graphics_)
        graphics_->SetVertScalePos(-1, 1);
    redrawNow();
}

void VistrelCtrl::onStripVertScroll(zoom::ScrollCode code, int value, int thumb)
{
    if (!graphics_)
        return;
    const int page = zoom::scrollPage(vertStep_);
    const double lo = position(graphics_.get(), &IVornGraphics::get_BuffersMinPos, -1);
    const double hi = position(graphics_.get(), &IVornGraphics::get_BuffersMaxPos, 1);
    const long long n = value;
    const std::optional<long long> target = zoom::scrollTarget(code, n, thumb, page, lo, hi);
    if (!target)
        return;
    const double g = zoom::scrollShift(n, *target, page);
    // The sign is opposite to the horizontal case: a shift of 0.1 gives -0.6 to 0.4, so a positive
    // shift moves the window towards lower levels.
    graphics_->SetVertScalePos(-0.5 - g, 0.5 - g);
    redrawNow();
}

// ---- Mouse --------------------------------------------------------------------------------------

int VistrelCtrl::hitCursor(int x) const
{
    // A visible cursor is hit up to 5 pixels to either side. Where both are in reach, cursor 0
    // wins.
    for (int i = 0; i < 2; ++i)
        if (cursors_[i]->hit(x))
            return i;
    return -1;
}

void VistrelCtrl::onMousePress(gdi::POINT p)
{
    current_ = p;
    switch (mouseMode_) {
    case ModeZoom:
        // State 1 means a zoom band is being drawn from anchor_; onMouseMove redraws it and
        // onMouseRelease turns it into a window.
        mouseState_ = 1;
        anchor_ = current_ = p;
        break;
    case ModeDragScreen:
        clickZoomOut(p.x);
        break;
    default:
        draggedCursor_ = hitCursor(p.x);
        // State 27 means a cursor is being dragged, and draggedCursor_ is then 0 or 1.
        mouseState_ = draggedCursor_ >= 0 ? 27 : 0;
        break;
    }
}

void VistrelCtrl::onMouseMove(gdi::POINT p)
{
    current_ = p;
    // The leave notice is asked for once per entry.
    leaveRequested_ = true;
    if (mouseState_ == 1) {
        redrawNow();
    } else if (mouseState_ == 27 && (draggedCursor_ == 0 || draggedCursor_ == 1)) {
        const int left = margins_.left;
        const int right = clientWidth() - margins_.right;
        if (p.x >= left && p.x <= right) {
            VistrelCursor& dragged = *cursors_[draggedCursor_];
            // Taken before the move, since moveToPixel overwrites the pixel. With the dragged
            // cursor at 100, the other at 200 and the mouse at 130, the shift is 30 and track mode
            // puts the other at 230.
            const int shift = p.x - dragged.rawPixelX();
            dragged.moveToPixel(p.x);
            if (trackMode_) {
                VistrelCursor& other = *cursors_[1 - draggedCursor_];
                other.moveToPixel(other.rawPixelX() + shift);
            }
        }
        redrawNow();
    }
    updateCursorShape();
}

void VistrelCtrl::onMouseRelease(gdi::POINT p)
{
    current_ = p;
    if (mouseState_ == 1) {
        // zoomToBand resets the mouse state itself, so nothing is left to do here.
        zoomToBand(anchor_.x, p.x);
        return;
    }
    if (mouseState_ == 27)
        mouseState_ = 0;
}

void VistrelCtrl::onWheel(int delta)
{
    if (delta < 0)
        zoomIn();
    else if (delta > 0)
        zoomOut();
}

void VistrelCtrl::onMouseLeave()
{
    mouseMode_ = ModeNormal;
    // State 3 belongs to an open cursor menu and survives the leave; an unfinished band or drag is
    // dropped.
    if (mouseState_ != 3)
        mouseState_ = 0;
    updateCursorShape();
    leaveRequested_ = false;
}

// ---- Context menus ------------------------------------------------------------------------------

namespace {

// Builds only the first top-level popup of the resource; null when the resource is empty.
QMenu* firstPopup(std::uint32_t resource, QWidget* parent)
{
    const zt::ui::MenuResource menu = menuResource(resource);
    if (menu.empty())
        return nullptr;
    return zt::ui::buildMenu(menu.front().items, parent);
}

std::string nameOf(IVornGraphic* g)
{
    zt::com::Bstr name;
    if (FAILED(g->get_Name(name.put())))
        return {};
    return zt::com::bstrToLatin1(name.get());
}

} // namespace

QMenu* VistrelCtrl::buildCursorMenu(int cursor, QWidget* parent)
{
    if (cursor != 0 && cursor != 1)
        return nullptr;
    // Remembered for onMenuCommand, whose command id says which graphic was chosen but not for
    // which cursor.
    menuCursor_ = cursor;
    QMenu* menu = firstPopup(kIdrCursorMenu, parent);
    if (!menu)
        return nullptr;
    IVornGraphic* current = cursors_[cursor]->graphic();
    bool checked = false;
    std::int32_t count = 0;
    if (graphics_ && SUCCEEDED(graphics_->get_Count(&count))) {
        // Past the first seventeen the ids run on: the command carries the graphic's index.
        const std::int32_t last = std::min<std::int32_t>(count, kCmdCursorNone - kCmdGraphicBase - 1);
        int pos = 1;
        for (std::int32_t i = 1; i <= last; ++i) {
            ComPtr<IVornGraphic> g;
            if (FAILED(graphics_->get_Item(i, g.put())) || !g || !graphicVisible(g.get()))
                continue;
            // The id carries the collection index i, not the menu position, so skipped hidden
            // graphics leave gaps in the ids and the command still finds the right one.
            const zt::ui::CommandId id{kCmdGraphicBase + static_cast<std::uint32_t>(i)};
            zt::ui::insertMenuItem(menu, pos++, nameOf(g.get()), id);
            if (current && zt::com::sameObject(current, g.get())) {
                zt::ui::checkMenuItem(menu, id, true);
                checked = true;
            }
        }
    }
    // Without a graphic the "none" entry is ticked. If the cursor's graphic is not listed, for
    // instance because it is hidden, that tick is cleared and no entry is marked.
    if (!current || !checked)
        zt::ui::checkMenuItem(menu, zt::ui::CommandId{kCmdCursorNone}, !current);
    return menu;
}

QMenu* VistrelCtrl::buildGridMenu(QWidget* parent)
{
    QMenu* menu = firstPopup(kIdrGridMenu, parent);
    if (menu)
        zt::ui::checkMenuItem(menu, zt::ui::CommandId{kCmdGrid}, gridVisible_);
    return menu;
}

void VistrelCtrl::onContextMenu(gdi::POINT client, QPoint global)
{
    const int hit = hitCursor(client.x);
    QMenu* menu = nullptr;
    if (hit >= 0) {
        // Set before the menu opens, so that a leave notice arriving meanwhile does not clear it.
        mouseState_ = 3;
        mouseMode_ = ModeNormal;
        updateCursorShape();
        menu = buildCursorMenu(hit, widget_);
    } else {
        menu = buildGridMenu(widget_);
    }
    if (!menu)
        return;
    const std::optional<zt::ui::CommandId> chosen = zt::ui::trackPopup(menu, global, true);
    // The choice is held by value, so the menu can go before the command runs.
    delete menu;
    if (chosen)
        onMenuCommand(chosen->value);
    invalidate();
}

// Returns true for each id it knows, even when nothing changed, for example after a cancelled
// colour dialog.
bool VistrelCtrl::onMenuCommand(std::uint32_t id)
{
    auto chooseInto = [this](std::uint32_t current, HRESULT (VistrelCtrl::*put)(std::uint32_t)) {
        // The dialog starts from the current colour; one that cannot be translated is cut to its
        // low 24 bits.
        zt::gdi::COLORREF initial = 0;
        if (!zt::gdi::OleTranslateColor(current, &initial))
            initial = current & 0x00FFFFFF;
        zt::ui::UiServices* ui = zt::ui::uiServices();
        if (!ui)
            return;
        if (std::optional<zt::ui::ColorRef> c = ui->chooseColor(initial))
            (this->*put)(*c);
    };
    VistrelCursor* menuCursor = cursor(menuCursor_);
    switch (id) {
    case kCmdGrid:
        put_GridVisible(!gridVisible_);
        return true;
    case kCmdGridColor:
        chooseInto(gridColor_, &VistrelCtrl::put_GridColor);
        return true;
    case kCmdBackColor:
        chooseInto(backColor_, &VistrelCtrl::put_BackColor);
        return true;
    case kCmdCursorNone:
        mouseState_ = 0;
        if (menuCursor)
            menuCursor->setGraphic(nullptr);
        return true;
    case kCmdCursorHide:
        mouseState_ = 0;
        if (menuCursor) {
            menuCursor->setVisible(false);
            // Track mode needs both cursors shown, as hiding through EnableCursor has it.
            trackMode_ = false;
            redrawNow();
        }
        return true;
    default:
        break;
    }
    // Both bounds are exclusive, so the index taken from the id is at least 1, matching the
    // collection's numbering.
    if (id > kCmdGraphicBase && id < kCmdCursorNone) {
        mouseState_ = 0;
        std::int32_t count = 0;
        const auto index = static_cast<std::int32_t>(id - kCmdGraphicBase);
        ComPtr<IVornGraphic> g;
        // Count and visibility are checked again, because the collection may have changed since
        // the menu was built; a stale choice leaves the cursor as it was.
        if (menuCursor && graphics_ && SUCCEEDED(graphics_->get_Count(&count)) && index <= count &&
            SUCCEEDED(graphics_->get_Item(index, g.put())) && g && graphicVisible(g.get()))
            menuCursor->setGraphic(g.get());
        return true;
    }
    return false;
}

} // namespace zt::vistrel
