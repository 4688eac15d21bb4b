// First: the data-object headers behind the spectrum trace use a name that Qt's keywords take.
#include "views/CAxTrace.h"
#include "views/ZTAxView.h"

#include "panels/ZTChannelsListCtrl.h"

#include "engine/IDirectZentravControl.h"
#include "gdi/dc.h"
#include "gdi/imagelist.h"
#include "ui/imagelist.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "ui/dlgtemplate.h"
#include "ui/menu.h"
#include "uicore/document.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace {

// The address is kept in the row only as a number to compare with the addresses of the view's
// current traces; it is not turned back into a pointer.
std::int64_t ToData(const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p)); }

// Kind 6 gives image 0, kind 8 image 1, kind 10 image 2. The division rounds towards zero, so kind
// 5 also gives 0, while kind 4 gives -1, which DrawItem takes as no icon.
int ImageOfKind(int kind) { return (kind - 6) / 2; }

// Where a row keeps its overlay number for the drawing, clear of the list's own roles.
constexpr int kOverlayRole = Qt::UserRole + 64;

// A null trace gives a null channel, so callers test only the result.
ZTChannel* ChannelOf(const ZTTrace* t) { return t ? ZTDisplay::ChannelOf(t) : nullptr; }

// Menu 438; the trace's items get their captions when it opens.
const zt::ui::MenuResource& TraceMenu()
{
    // Built on the first call and kept for later ones. The two empty captions depend on the row,
    // so contextMenuEvent writes them into each menu it builds from this.
    static const zt::ui::MenuResource menu = {
        zt::ui::MenuItem::command("&View all channels", ZTChannelsListCtrl::kCmdViewAll),
        zt::ui::MenuItem::separator(),
        zt::ui::MenuItem::command("", ZTChannelsListCtrl::kCmdToggle),
        zt::ui::MenuItem::command("", ZTChannelsListCtrl::kCmdDelete),
    };
    return menu;
}

// Whether the board of the active view's system captures continuously.
bool ActiveSystemRunsContinuously()
{
    // Each link may be missing: no active view, a document of another type, no card or no control.
    // All of these count as not capturing, which leaves the delete command enabled.
    zt::ui::View* view = zt::ui::activeView();
    auto* system = view ? dynamic_cast<ZTSystem*>(view->document()) : nullptr;
    ZTCard* card = system ? system->GetCard() : nullptr;
    IDirectZentravControl* control = card ? card->GetControl() : nullptr;
    return control && control->IsContinuous();
}

} // namespace

ZTChannelsListCtrl::ZTChannelsListCtrl(QWidget* parent)
    : zt::ui::ListView(zt::ui::cs::LvsReport | zt::ui::cs::LvsOwnerDrawFixed | zt::ui::cs::LvsNoColumnHeader |
                           zt::ui::cs::LvsSingleSel,
                       parent)
{
    setObjectName("ZTChannelsListCtrl");
    insertColumn(0, zt::ui::ListColumn{"", kItemWidth});
    setHeaderHidden(true);
    // Stretching would widen the only column to the whole viewport, and mousePressEvent takes
    // columnWidth(0) as the limit for clicks that toggle.
    header()->setStretchLastSection(false);
    setColumnWidth(0, kItemWidth);
    setCheckBoxes(true);
    setOwnerDraw(kItemHeight, [this](const zt::ui::ItemDraw& item) { DrawItem(item); });
    // The rows draw their own focus rectangle; the view's row-wide focus frame would cover them.
    setAllColumnsShowFocus(false);
}

void ZTChannelsListCtrl::SetImageLists(const zt::ui::ImageList* small, const zt::gdi::ImageList* state)
{
    // Either pointer may be null; DrawItem then leaves out that image and still draws the name.
    small_ = small;
    state_ = state;
    viewport()->update();
}

void ZTChannelsListCtrl::SetRowOverlay(int row, int overlay)
{
    // A refused overlay leaves the stored number as it was, so RowOverlay keeps reporting what is
    // drawn.
    if (!setItemOverlay(row, overlay))
        return;
    topLevelItem(row)->setData(0, kOverlayRole, overlay);
    viewport()->update();
}

int ZTChannelsListCtrl::RowOverlay(int row) const
{
    // A row that doesn't exist and a row that never had an overlay both give 0, as an unset role
    // reads as 0.
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(0, kOverlayRole).toInt() : 0;
}

// Both getters test the one handle, which belongs to whichever view was filled last. A fill sets
// one pointer and nulls the other, so at most one getter returns a view, and neither returns a
// pointer once the view's window has gone.
ZTDisplay* ZTChannelsListCtrl::GetDisplay() const { return viewHandle_.isAlive() ? display_ : nullptr; }
ZTAxView* ZTChannelsListCtrl::GetSpectrumView() const { return viewHandle_.isAlive() ? spectrum_ : nullptr; }

void ZTChannelsListCtrl::ShowVerticalBarFor(int traceCount)
{
    // A count that just fits needs no bar: with 10 rows to a page, 10 traces leave it off and 11
    // turn it on.
    setVerticalScrollBarPolicy(traceCount > countPerPage() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void ZTChannelsListCtrl::FillFromDisplay(ZTDisplay* display)
{
    // The pointers and the handle change before the null test, so filling from null detaches the
    // list from its former view and leaves it empty. BackgroundColour at the end also reads them.
    display_ = display;
    spectrum_ = nullptr;
    viewHandle_ = display ? display->handle() : zt::ui::WindowHandle{};
    deleteAllItems();
    if (!display)
        return;
    // Counts inserted rows, not traces, so skipped traces leave no gap: if the second of three is
    // inactive, the third gets row 1.
    int row = 0;
    for (ZTTrace* t : display->GetTraceList()) {
        IZTTraceChannel* channel = t->GetChannel();
        if (!channel || !channel->IsActive())
            continue;
        ZTChannel* c = ChannelOf(t);
        // The trace's address goes in as the row's data, which is how TraceOfRow finds the trace
        // again.
        insertItem(row, c ? c->GetName() : std::string(), ImageOfKind(channel->GetObjectKind()), ToData(t));
        setCheck(row, t->IsShown());
        ++row;
    }
    // The bar counts every trace, also those of inactive channels.
    ShowVerticalBarFor(static_cast<int>(display->GetTraceList().size()));
    setBackground(BackgroundColour());
}

void ZTChannelsListCtrl::FillFromSpectrumView(ZTAxView* view)
{
    // The same order as in FillFromDisplay, with the roles of the two pointers exchanged: the
    // display is dropped, so GetDisplay gives null from here on.
    display_ = nullptr;
    spectrum_ = view;
    viewHandle_ = view ? view->handle() : zt::ui::WindowHandle{};
    deleteAllItems();
    if (!view)
        return;
    int row = 0;
    for (CAxTrace* t : view->GetTraces()) {
        if (!t->IsSourceAvailable())
            continue;
        // Name and image come from the trace itself here, as a spectrum trace needs no lookup of a
        // channel object.
        insertItem(row, t->GetChannelName(), ImageOfKind(t->GetSourceImageCode()), ToData(t));
        setCheck(row, t->IsShown());
        ++row;
    }
    ShowVerticalBarFor(static_cast<int>(view->GetTraces().size()));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackground(BackgroundColour());
}

std::uint32_t ZTChannelsListCtrl::BackgroundColour() const
{
    // The display is asked first, then the spectrum view. The system's window colour serves a list
    // that was never filled or whose view has gone.
    if (ZTDisplay* d = GetDisplay())
        return d->GetBackgroundColor();
    if (ZTAxView* v = GetSpectrumView())
        return v->GetBackColor();
    return zt::gdi::GetSysColor(zt::gdi::COLOR_WINDOW);
}

ZTChannelsListCtrl::RowTrace ZTChannelsListCtrl::TraceOfRow(int row) const
{
    // Stays empty for a row out of range, for a list without a live view and for a trace the view
    // no longer has; callers test valid() or the pointer they need.
    RowTrace r;
    if (row < 0 || row >= itemCount())
        return r;
    // Only this number is compared. The pointer that ends up in the result comes from the view's
    // own list, so a trace that has been deleted is not dereferenced through the row.
    const std::int64_t data = itemData(row);
    if (ZTDisplay* d = GetDisplay()) {
        for (ZTTrace* t : d->GetTraceList())
            if (ToData(t) == data)
                r.trace = t;
    } else if (ZTAxView* v = GetSpectrumView()) {
        for (CAxTrace* t : v->GetTraces())
            if (ToData(t) == data)
                r.axTrace = t;
    }
    return r;
}

bool ZTChannelsListCtrl::RowsMatchView() const
{
    if (ZTAxView* v = GetSpectrumView())
        return static_cast<int>(v->GetTraces().size()) == itemCount();
    return true;
}

void ZTChannelsListCtrl::Refill()
{
    // The getters are asked again at the time of the refill, since the view may have closed
    // between the request and this call; the rows are then just removed.
    if (ZTDisplay* d = GetDisplay())
        FillFromDisplay(d);
    else if (ZTAxView* v = GetSpectrumView())
        FillFromSpectrumView(v);
    else
        deleteAllItems();
}

void ZTChannelsListCtrl::QueueRefill()
{
    // A paint can ask once for every row it draws; the flag folds these requests into one refill.
    if (refillQueued_)
        return;
    refillQueued_ = true;
    // The call runs later from the event loop, when no paint is walking the items that the refill
    // deletes. The guarded pointer covers a list destroyed in between.
    QPointer<ZTChannelsListCtrl> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before the refill, so that a request raised while refilling can queue
            // another one.
            self->refillQueued_ = false;
            self->Refill();
        },
        Qt::QueuedConnection);
}

bool ZTChannelsListCtrl::viewportEvent(QEvent* e)
{
    // Erase with the view's colour (the view may have changed it since the fill).
    if (e->type() == QEvent::Paint && (GetDisplay() || GetSpectrumView())) {
        // The painter lives only inside this block. It must end before the base class paints,
        // because a widget can't have two active painters at once.
        QPainter p(viewport());
        const std::uint32_t c = BackgroundColour();
        p.fillRect(viewport()->rect(), QColor(zt::gdi::GetRValue(c), zt::gdi::GetGValue(c), zt::gdi::GetBValue(c)));
    }
    return zt::ui::ListView::viewportEvent(e);
}

// Draws one row from left to right: state image, icon with overlay, name. The trace is looked up
// afresh each time, so name, icon and colour are the current ones and not those of the last fill.
void ZTChannelsListCtrl::DrawItem(const zt::ui::ItemDraw& item)
{
    zt::gdi::Dc* dc = item.dc;
    if (!dc)
        return;
    if (!RowsMatchView()) {
        QueueRefill();
        return;
    }
    const RowTrace t = TraceOfRow(item.row);
    if (!t.valid()) {
        // Data of 0 is what a null pointer gives: such a row names no trace, so no refill is asked
        // for it.
        if (itemData(item.row) != 0)
            QueueRefill();
        return;
    }
    const QRect& r = item.rect;
    const int stateImage = this->stateImage(item.row);
    // State images count from 1 and 0 means none, while the image list counts from 0: state 2
    // (shown) draws image 1.
    if (state_ && stateImage > 0)
        state_->Draw(dc, stateImage - 1, zt::gdi::POINT{r.left(), r.top()}, zt::gdi::ILD_TRANSPARENT);
    const int image = t.trace ? ImageOfKind(t.trace->GetChannel()->GetObjectKind())
                              : ImageOfKind(t.axTrace->GetSourceImageCode());
    // The icon starts 16 pixels in, after the state image. The overlay number travels in the same
    // flags word as the drawing style.
    if (small_ && image >= 0)
        small_->Draw(dc, image, zt::gdi::POINT{r.left() + 16, r.top()},
                     zt::gdi::ILD_TRANSPARENT | zt::ui::indexToOverlayMask(RowOverlay(item.row)));

    std::string name;
    // Black, unless the trace's channel offers the colour interface tested below.
    zt::gdi::COLORREF colour = 0;
    if (t.trace) {
        if (ZTChannel* c = ChannelOf(t.trace))
            name = c->GetName();
        if (const auto* c = dynamic_cast<const IZTTraceChannelColor*>(t.trace->GetChannel()))
            colour = c->GetColor();
    } else {
        name = t.axTrace->GetChannelName();
        colour = t.axTrace->GetColor();
    }
    // QRect's right() and bottom() are the last pixels inside, while a RECT ends one past them,
    // hence the + 1. The text starts after two 16-pixel images and a 2-pixel margin: a row 80 wide
    // at x 0 has right() 79, so its label runs from 34 to 78.
    zt::gdi::RECT label{r.left() + 32 + 2, r.top(), r.right() + 1 - 2, r.bottom() + 1};
    // The old colour and background mode are put back after the text, so the device context leaves
    // as it came.
    const zt::gdi::COLORREF oldText = dc->SetTextColor(colour);
    const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);
    dc->DrawText(name, &label, zt::gdi::DT_SINGLELINE | zt::gdi::DT_VCENTER | zt::gdi::DT_NOPREFIX | zt::gdi::DT_NOCLIP);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldText);
    if (item.focused && hasFocus())
        dc->DrawFocusRect(zt::gdi::RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

// Flips the row and tells the view. The trace must come fresh from TraceOfRow, because it is
// handed on without another lookup.
void ZTChannelsListCtrl::Toggle(int row, const RowTrace& t)
{
    // The row's own image decides the direction, not the trace: 1 (hidden) becomes shown and 2
    // becomes hidden. Any other value means there is no check box to flip.
    const int state = stateImage(row);
    if (state != 1 && state != 2)
        return;
    const bool show = state == 1;
    setCheck(row, show);
    if (t.trace) {
        if (ZTDisplay* d = GetDisplay())
            show ? d->ShowTrace(t.trace) : d->HideTrace(t.trace);
    } else if (ZTAxView* v = GetSpectrumView()) {
        show ? v->ShowTrace(t.axTrace) : v->HideTrace(t.axTrace);
    }
    viewport()->update();
}

void ZTChannelsListCtrl::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        // The row under a right click is the one its context menu acts on, as in a native list.
        zt::ui::ListView::mousePressEvent(e);
        // Tested after the base class has handled the press, so the selection made below is the
        // one that stays.
        const HitInfo hit = hitTest(pos);
        if (hit.hit != Hit::Nowhere && hit.row >= 0) {
            // Selecting and focusing the row matters beyond its looks: contextMenuEvent takes its
            // row from selectedRow().
            clearSelection();
            constexpr std::uint32_t kState = zt::ui::lvis::Selected | zt::ui::lvis::Focused;
            setItemState(hit.row, kState, kState);
        }
        return;
    }
    if (e->button() != Qt::LeftButton) {
        zt::ui::ListView::mousePressEvent(e);
        return;
    }
    // Accepted without reaching the base class, so a click beside the names leaves the selection
    // alone. With a column 80 wide, x 80 still counts as inside and 81 does not.
    if (pos.x() > columnWidth(0)) {
        e->accept();
        return;
    }
    const HitInfo hit = hitTest(pos);
    if (hit.hit == Hit::Nowhere) {
        zt::ui::ListView::mousePressEvent(e);
        return;
    }
    e->accept();
    // Set before the trace is looked up, so that the matching release is swallowed even if this
    // press toggles nothing.
    pressTaken_ = true;
    const RowTrace t = TraceOfRow(hit.row);
    if (!t.valid()) {
        // The trace went elsewhere since the fill: the rows are brought up to date, nothing is toggled.
        QueueRefill();
        return;
    }
    // Only a display's trace selects a channel in the system; a spectrum view's trace goes
    // straight to the toggle.
    if (t.trace)
        if (ZTDisplay* d = GetDisplay())
            if (ZTSystem* system = d->GetSystem())
                system->SetSelectedChannel(ChannelOf(t.trace));
    Toggle(hit.row, t);
}

void ZTChannelsListCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    // The press toggled the row already; the item view must not toggle its check box again.
    if (pressTaken_) {
        // Covers one release only; the next one reaches the base class unless another press was
        // taken.
        pressTaken_ = false;
        e->accept();
        return;
    }
    zt::ui::ListView::mouseReleaseEvent(e);
}

void ZTChannelsListCtrl::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    ZTAxView* view = GetSpectrumView();
    if (!view)
        return;
    // The right press has already selected the row under the pointer; without a selected row no
    // menu opens.
    const int row = selectedRow();
    if (row < 0)
        return;
    const RowTrace t = TraceOfRow(row);
    if (!t.axTrace) {
        // The trace went elsewhere since the fill: nothing acts on the row.
        QueueRefill();
        return;
    }
    const std::string name = t.axTrace->GetChannelName();
    // The list is the menu's parent, but the menu is deleted by hand below; otherwise each right
    // click would leave one more child until the list itself goes.
    QMenu* menu = zt::ui::buildMenu(TraceMenu(), this);
    menu->setObjectName(QStringLiteral("MENU_POPUP_FFTCHANNELS"));
    zt::ui::setMenuItemText(menu, zt::ui::CommandId{kCmdToggle}, name);
    zt::ui::checkMenuItem(menu, zt::ui::CommandId{kCmdToggle}, t.axTrace->IsShown());
    zt::ui::setMenuItemText(menu, zt::ui::CommandId{kCmdDelete}, "Delete channel " + name);
    zt::ui::enableMenuItem(menu, zt::ui::CommandId{kCmdDelete}, !ActiveSystemRunsContinuously());
    // Returns once the menu has closed, with no value if nothing was picked.
    const std::optional<zt::ui::CommandId> chosen = zt::ui::trackPopup(menu, e->globalPos(), false);
    delete menu;
    // The menu ran its own loop: the view or the trace may have gone meanwhile.
    const RowTrace now = TraceOfRow(row);
    if (chosen && chosen->value == kCmdViewAll)
        ShowAll();
    else if (chosen && now.axTrace == t.axTrace && chosen->value == kCmdToggle)
        Toggle(row, now);
    else if (chosen && now.axTrace == t.axTrace && chosen->value == kCmdDelete)
        AskAndRemove(now.axTrace);
    viewport()->update();
}

void ZTChannelsListCtrl::ShowAll()
{
    ZTAxView* view = GetSpectrumView();
    for (int row = 0; view && row < itemCount(); ++row) {
        // Only rows with state 1 (hidden) are touched, so the view isn't told again about traces
        // it already shows.
        if (stateImage(row) != 1)
            continue;
        const RowTrace t = TraceOfRow(row);
        if (!t.axTrace)
            continue;
        setCheck(row, true);
        view->ShowTrace(t.axTrace);
    }
}

void ZTChannelsListCtrl::AskAndRemove(CAxTrace* trace)
{
    // The name is read before the box opens, while the caller's lookup still holds.
    const std::string question = "Remove channel " + trace->GetChannelName() + " from FFT view ?";
    const int answer = zt::ui::messageBox(question, {}, zt::ui::BoxButtons::YesNo, zt::ui::BoxIcon::Warning);
    if (answer == zt::ui::IDNO)
        return;
    // The box ran its own loop: remove only a trace the view still has.
    ZTAxView* view = GetSpectrumView();
    // The search compares addresses only, so a trace deleted while the box was open is not
    // dereferenced.
    if (!view || std::find(view->GetTraces().begin(), view->GetTraces().end(), trace) == view->GetTraces().end())
        return;
    // The row isn't deleted here. Once the view's trace count differs from the row count, the next
    // paint queues the refill that drops it.
    view->RemoveTrace(trace);
}

void ZTRegisterChannelsListCtrlClass()
{
    using namespace zt::ui;
    // The check lets several pages call this before they build their dialogs without registering
    // the class twice.
    if (!isControlClassRegistered("ZTChannelsListCtrl"))
        registerControlClass("ZTChannelsListCtrl", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTChannelsListCtrl(parent);
        });
}
