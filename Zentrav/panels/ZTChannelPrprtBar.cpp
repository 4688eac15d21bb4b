// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTAvgBuffer.h"
#include "engine/ZTSubBuffer.h"
#include "views/CAxTrace.h"
#include "views/ZTAxView.h"

#include "panels/ZTChannelPrprtBar.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QTimer>

#include "gdi/types.h"
#include "model/ZTChannel.h"
#include "model/ZTTrace.h"
#include "panels/ZTBarHelpers.h"
#include "panels/ZTBarLayout.h"
#include "panels/ZTChannelDisplayPrprtDlg.h"
#include "panels/ZTChannelPages.h"
#include "panels/ZTChannelParametersPrprtDlg.h"
#include "panels/ZTFFTTracePrprtDlg.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "panels/ZTSubChannelPrprtPage.h"
#include "panels/ZTTraceStylesPrprtDlg.h"
#include "panels/ZTVertAvgDlg.h"
#include "ui/controls.h"
#include "uicore/document.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

namespace {

// The table is walked once, on the first call, because the lambda initialises a function-local
// static; later calls find it already set.
void RegisterCaptions()
{
    static const bool done = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrAllTab, " All "},       {kZTStrInputPage, "KY Input"},     {kZTStrTracePage, "Trace"},
            {kZTStrDrawingPage, "Drawing"}, {kZTStrAveragingPage, "Averaging"}, {kZTStrSubChannelPage, "SubChannel"},
        };
        // An id that already has a string keeps it, so a caption registered earlier takes
        // precedence over the one in this table.
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)done;
}

// The parameter type matters: a derived bar is converted to its ZTChannelBarBase address before it
// becomes an integer, so the value stored with a tab and the one FindTab looks for come from the
// same base pointer.
std::int64_t ToItemData(const ZTChannelBarBase* bar)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(bar));
}

} // namespace

// Registers the captions on demand, so a caller needs no set-up call before asking for a tab's
// text.
std::string ZTChannelBarCaption(zt::ui::StringId id)
{
    RegisterCaptions();
    return zt::ui::loadString(id);
}

namespace {

// A bar's window: hands its tab control's selection changes to the bar.
class BarWindow : public QWidget, public zt::ui::NotifySink {
public:
    // Starts hidden with a provisional size; SizeForPages replaces the geometry once the pages are
    // in the tab control.
    explicit BarWindow(QWidget* parent) : QWidget(parent)
    {
        ZTFillWithButtonFace(this);
        hide();
        setGeometry(1, 1, 255, 111);
    }
    // Notifications from other controls, or arriving after the tab control is gone, are dropped.
    // SELCHANGING still sees the outgoing tab, SELCHANGE the new one; a zero result lets the
    // change go ahead, as with the Win32 tab control.
    void onControlNotify(zt::ui::Notify& n) override
    {
        if (n.msg != zt::ui::kNotifyMsg || n.id != kZTChannelPagesTabId || !tabs)
            return;
        if (n.code == zt::ui::nc::TCN_SELCHANGING) {
            tabs->OnSelChanging();
            n.result = 0;
        } else if (n.code == zt::ui::nc::TCN_SELCHANGE && selChanged) {
            selChanged();
        }
    }
    // A QPointer, because the bars' destructors delete the tab control before this window; it then
    // reads as null instead of dangling.
    QPointer<ZTPrprtTabCtrl> tabs;
    // Set by the owning bar just after the window is made, and empty until then, so it is tested
    // before the call.
    std::function<void()> selChanged;
};

// The control id has to be the one onControlNotify compares with, or the selection changes would
// be ignored there.
ZTPrprtTabCtrl* MakeTabCtrl(BarWindow* window)
{
    auto* tabs = new ZTPrprtTabCtrl(window);
    zt::ui::setControlId(tabs, kZTChannelPagesTabId);
    window->tabs = tabs;
    return tabs;
}

// Tab control and window sized for the largest page: W + 5 by H + h + 7 and W + 10 by H + h + 12.
void SizeForPages(QWidget* window, ZTPrprtTabCtrl* tabs)
{
    // For a largest page of 200 by 150 and a tab row of 20, the tab control becomes 205 by 177 and
    // the window 210 by 182. Placed at 2,2 the control ends at 207 and 179, which leaves a margin
    // of 3 at the right and the bottom.
    int w = 0, h = 0;
    for (int i = 0; i < tabs->getItemCount(); ++i)
        if (QWidget* page = tabs->GetPage(i)) {
            w = std::max(w, page->width());
            h = std::max(h, page->height());
        }
    const int t = tabs->TabRowHeight();
    tabs->setGeometry(2, 2, w + 5, h + t + 7);
    tabs->show();
    window->setGeometry(2, 2, w + 10, h + t + 12);
}

} // namespace

class ZTChannelPrprtBar::Window : public BarWindow {
public:
    using BarWindow::BarWindow;
};

// Hands the focus on to the current page, since the multi-channel pages re-read their values when
// they are focused. A selection of -1 counts as tab 0.
class ZTCompositeChannelPrprtBar::Window : public BarWindow {
public:
    using BarWindow::BarWindow;
    void focusInEvent(QFocusEvent* e) override
    {
        BarWindow::focusInEvent(e);
        if (tabs)
            if (QWidget* page = tabs->GetPage(std::max(0, tabs->getCurSel())))
                page->setFocus(Qt::OtherFocusReason);
    }
};

// ---- one channel's bar --------------------------------------------------------------------------

ZTChannelPrprtBar::ZTChannelPrprtBar(ZTChannelsPrprtBar* owner) : owner_(owner) {}

// Tears down from the inside out: pages, then the tab control, then the window that holds it. A
// part that was never built is null here, so a bar whose Build stopped halfway can be destroyed as
// well.
ZTChannelPrprtBar::~ZTChannelPrprtBar()
{
    // The tab goes first, so it never names a bar being torn down.
    if (owner_)
        owner_->OnBarDestroyed(this);
    delete inputPage_.data();
    delete displayPage_.data();
    delete stylesPage_.data();
    delete sourcePage_.data();
    delete spectrumPage_.data();
    delete tabs_.data();
    delete window_.data();
}

// A bar serves either a channel or a spectrum trace: each Create sets one of the two pointers
// before Build, which looks at the channel first.
bool ZTChannelPrprtBar::Create(QWidget* parent, ZTChannel* channel)
{
    channel_ = channel;
    return Build(parent);
}

bool ZTChannelPrprtBar::Create(QWidget* parent, CAxTrace* trace)
{
    trace_ = trace;
    return Build(parent);
}

// Builds the window, the tab control and the pages that suit the source. On false the parts made
// so far stay with the bar and go in its destructor, so the caller should drop the bar, as
// CreateChannelBar does.
bool ZTChannelPrprtBar::Build(QWidget* parent)
{
    window_ = new Window(parent);
    tabs_ = MakeTabCtrl(window_);
    window_->selChanged = [this] { OnSelChange(); };
    // A factory entry that is set takes the place of the built-in page class; an empty one falls
    // back to it.
    const ZTChannelPageFactory& f = ZTGetChannelPageFactory();
    int first = 0;
    if (channel_) {
        // The kind comes from the board and the buffer's class, not from the kind code.
        IDirectVornBuffer* buffer = channel_->GetBuffer();
        // The tests run in order and at most one first page is made: "KY Input" for a channel with
        // a board, otherwise "Averaging" or "SubChannel" by the buffer's class. A channel that
        // matches none of them starts with "Trace".
        if (channel_->GetCard()) {
            inputPage_ =
                ZTMakeBarPage(f.input ? f.input(channel_) : new ZTChannelParametersPrprtDlg(channel_), tabs_.data());
            if (!inputPage_)
                return false;
            tabs_->InsertPage(0, ZTChannelBarCaption(kZTStrInputPage), inputPage_);
        } else if (dynamic_cast<ZTAvgBuffer*>(buffer)) {
            sourcePage_ = ZTMakeBarPage(f.averaging ? f.averaging(channel_) : new ZTVertAvgDlg(channel_),
                                        tabs_.data());
            if (!sourcePage_)
                return false;
            tabs_->InsertPage(0, ZTChannelBarCaption(kZTStrAveragingPage), sourcePage_);
        } else if (dynamic_cast<ZTSubBuffer*>(buffer)) {
            sourcePage_ = ZTMakeBarPage(f.subRange ? f.subRange(channel_) : new ZTSubChannelPrprtPage(channel_),
                                   tabs_.data());
            if (!sourcePage_)
                return false;
            tabs_->InsertPage(0, ZTChannelBarCaption(kZTStrSubChannelPage), sourcePage_);
        }
        // Either 1 or 0, depending on whether a first page was inserted. "Trace" goes to this
        // index and "Drawing" to the next, and the bar opens on "Trace" in both layouts.
        first = tabs_->getItemCount();
        displayPage_ =
            ZTMakeBarPage(f.display ? f.display(channel_) : new ZTChannelDisplayPrprtDlg(channel_), tabs_.data());
        if (!displayPage_)
            return false;
        tabs_->InsertPage(first, ZTChannelBarCaption(kZTStrTracePage), displayPage_);
        ZTTraceStylesPrprtDlg* styles = f.traceStyles ? f.traceStyles(channel_) : new ZTTraceStylesPrprtDlg;
        if (!styles)
            return false;
        // Until it is stored in stylesPage_ the page is known only to this local, so a failed
        // Create has to delete it here; the destructor would not find it.
        if (!styles->Create(tabs_.data(), channel_)) {
            delete styles;
            return false;
        }
        stylesPage_ = styles;
        tabs_->InsertPage(first + 1, ZTChannelBarCaption(kZTStrDrawingPage), stylesPage_);
    } else if (trace_) {
        spectrumPage_ = ZTMakeBarPage(f.spectrum ? f.spectrum(trace_) : new ZTFFTTracePrprtDlg(trace_), tabs_.data());
        if (!spectrumPage_)
            return false;
        tabs_->InsertPage(0, ZTChannelBarCaption(kZTStrTracePage), spectrumPage_);
    }
    // Comes after the last InsertPage, because the size is measured over the pages the tab control
    // holds.
    SizeForPages(window_, tabs_);
    // setCurSel is followed by an explicit OnSelChange, which brings up the page and reports the
    // shared index. For a channel that index is 1 either way: 1 + 0 with a first page, 0 + 1
    // without.
    tabs_->setCurSel(first);
    OnSelChange();
    return true;
}

QWidget* ZTChannelPrprtBar::GetWindow() const { return window_.data(); }
ZTPrprtTabCtrl* ZTChannelPrprtBar::GetTabCtrl() const { return tabs_.data(); }
zt::ui::Dialog* ZTChannelPrprtBar::GetPage(int index) const { return tabs_ ? tabs_->GetPage(index) : nullptr; }
ZTChannelInputPageBase* ZTChannelPrprtBar::GetInputPage() const { return inputPage_.data(); }
ZTChannelDisplayPageBase* ZTChannelPrprtBar::GetDisplayPage() const { return displayPage_.data(); }
ZTTraceStylesPrprtDlg* ZTChannelPrprtBar::GetTraceStylesPage() const { return stylesPage_.data(); }
ZTChannelSourcePageBase* ZTChannelPrprtBar::GetSourcePage() const { return sourcePage_.data(); }
ZTFFTTracePageBase* ZTChannelPrprtBar::GetSpectrumPage() const { return spectrumPage_.data(); }
bool ZTChannelPrprtBar::HasFirstPage() const { return inputPage_ || sourcePage_; }

// Adds 3 on every side, so a tab control of 205 by 177 asks for 211 by 183. Without a tab control
// just the margins remain, 6 by 6.
QSize ZTChannelPrprtBar::calcFixedLayout() const
{
    return tabs_ ? tabs_->geometry().adjusted(-3, -3, 3, 3).size() : QSize(6, 6);
}

void ZTChannelPrprtBar::UpdatePages()
{
    if (inputPage_)
        inputPage_->UpdateControls();
    if (displayPage_)
        displayPage_->UpdateFromActiveView();
    if (stylesPage_)
        stylesPage_->UpdateFromActiveView();
    if (spectrumPage_)
        spectrumPage_->UpdateControls();
}

// Differs from UpdatePages in the display and style pages, which read the given view instead of
// the active one. SetActiveView uses it so that the pages match the display whose tabs are being
// built.
void ZTChannelPrprtBar::UpdatePagesFromView(zt::ui::View* view)
{
    if (inputPage_)
        inputPage_->UpdateControls();
    if (displayPage_)
        displayPage_->UpdateFromView(view);
    if (stylesPage_)
        stylesPage_->UpdateFromView(view);
    if (spectrumPage_)
        spectrumPage_->UpdateControls();
}

// Takes an index of the three-page layout: 0 the first page, 1 "Trace", 2 "Drawing". An index this
// bar has no tab for leaves its page as it is.
void ZTChannelPrprtBar::SelectSharedPage(int index)
{
    if (!tabs_)
        return;
    // Without a first page the tabs sit one lower: 2 becomes tab 1, and both 0 and 1 become tab 0,
    // "Trace". A spectrum bar has no channel and is not shifted, so only index 0 reaches its
    // single tab.
    if (channel_ && !HasFirstPage())
        index = std::max(0, index - 1);
    if (index < 0 || index >= tabs_->getItemCount())
        return;
    // Must precede setCurSel, while the outgoing page is still the current one.
    tabs_->OnSelChanging();
    tabs_->setCurSel(index);
    OnSelChange();
}

// Reverses the mapping of SelectSharedPage when it reports to the owner. A spectrum bar reports
// nothing, so visiting one keeps the page last chosen for channels.
void ZTChannelPrprtBar::OnSelChange()
{
    if (!tabs_)
        return;
    tabs_->OnSelChange();
    // The shared index counts in the three-page layout: "Trace" is 1 in every channel's bar.
    if (channel_ && owner_)
        owner_->SetLastPageIndex(std::max(0, tabs_->getCurSel()) + (HasFirstPage() ? 0 : 1));
}

void ZTChannelPrprtBar::UpdateColors()
{
    if (displayPage_)
        displayPage_->UpdateColors();
}

void ZTChannelPrprtBar::UpdatePosition()
{
    if (displayPage_)
        displayPage_->UpdatePosition();
}

void ZTChannelPrprtBar::ShowRecordControls(bool show)
{
    // Called from a display's paint: the " All " page re-reads once the paint is over.
    if (displayPage_ && displayPage_->ShowRecordControls(show) && owner_)
        QTimer::singleShot(0, owner_.data(), [owner = owner_] {
            // The timer fires from the event loop, by which time the channels bar may be gone; the
            // captured copy of the guarded pointer tells, and this bar itself is not touched.
            if (owner)
                owner->RefreshCompositeBar();
        });
}

void ZTChannelPrprtBar::SetRecordText(int record)
{
    if (displayPage_)
        displayPage_->SetRecordText(record);
}

void ZTChannelPrprtBar::SetInvertCheck(std::uint8_t state)
{
    if (inputPage_)
        inputPage_->SetInvertCheck(state);
}

void ZTChannelPrprtBar::RefreshInputPage()
{
    if (inputPage_)
        inputPage_->UpdateControls();
}

void ZTChannelPrprtBar::UpdateTraceStylesPage()
{
    if (stylesPage_)
        stylesPage_->UpdateFromActiveView();
}

void ZTChannelPrprtBar::Invalidate()
{
    if (window_)
        window_->update();
}

// Null for a channel's bar, which has no spectrum page.
IZTAxTracePage* ZTChannelPrprtBar::GetTracePage() { return spectrumPage_.data(); }

// ---- the multi-channel bar ----------------------------------------------------------------------

ZTCompositeChannelPrprtBar::ZTCompositeChannelPrprtBar(ZTChannelsPrprtBar* owner) : owner_(owner) {}

ZTCompositeChannelPrprtBar::~ZTCompositeChannelPrprtBar()
{
    if (owner_)
        owner_->OnBarDestroyed(this);
    delete inputPage_.data();
    delete displayPage_.data();
    delete tabs_.data();
    delete window_.data();
}

// Both pages are built up front, whatever the channels shown. ShowPage and RemoveInputPage later
// change just their tabs, and the bar starts on "Trace".
bool ZTCompositeChannelPrprtBar::Create(QWidget* parent)
{
    window_ = new Window(parent);
    tabs_ = MakeTabCtrl(window_);
    window_->selChanged = [this] { OnSelChange(); };
    window_->setFocusPolicy(Qt::StrongFocus);
    const ZTChannelPageFactory& f = ZTGetChannelPageFactory();
    inputPage_ =
        ZTMakeBarPage(f.input ? f.input(nullptr) : new ZTCompositeChannelParametersPrprtDlg, tabs_.data());
    if (!inputPage_)
        return false;
    tabs_->InsertPage(0, ZTChannelBarCaption(kZTStrInputPage), inputPage_);
    displayPage_ =
        ZTMakeBarPage(f.compositeDisplay ? f.compositeDisplay() : new ZTCompositeChannelDisplayPrprtDlg, tabs_.data());
    if (!displayPage_)
        return false;
    tabs_->InsertPage(1, ZTChannelBarCaption(kZTStrTracePage), displayPage_);
    SizeForPages(window_, tabs_);
    tabs_->setCurSel(1);
    OnSelChange();
    return true;
}

QWidget* ZTCompositeChannelPrprtBar::GetWindow() const { return window_.data(); }
ZTPrprtTabCtrl* ZTCompositeChannelPrprtBar::GetTabCtrl() const { return tabs_.data(); }
ZTChannelInputPageBase* ZTCompositeChannelPrprtBar::GetInputPage() const { return inputPage_.data(); }
ZTCompositeDisplayPageBase* ZTCompositeChannelPrprtBar::GetDisplayPage() const { return displayPage_.data(); }

// Looks the page up by pointer, because the position of "Trace" depends on whether "KY Input" has
// its tab. Gives -1 for a page without a tab, which SelectPage turns down.
int ZTCompositeChannelPrprtBar::TabOf(const QWidget* page) const
{
    if (!tabs_ || !page)
        return -1;
    for (int i = 0; i < tabs_->getItemCount(); ++i)
        if (tabs_->GetPage(i) == page)
            return i;
    return -1;
}

// Makes sure the page has a tab (0 "KY Input", 1 "Trace") but does not select it; the page that is
// current is shown again. Page 1 is refused while there are no tabs at all. A page that already
// has its tab is not inserted twice.
void ZTCompositeChannelPrprtBar::ShowPage(int which)
{
    if (!tabs_ || tabs_->getItemCount() < which)
        return;
    if (which == 0 && inputPage_ && TabOf(inputPage_) < 0)
        tabs_->InsertPage(0, ZTChannelBarCaption(kZTStrInputPage), inputPage_);
    else if (which == 1 && displayPage_ && TabOf(displayPage_) < 0)
        tabs_->InsertPage(tabs_->getItemCount(), ZTChannelBarCaption(kZTStrTracePage), displayPage_);
    tabs_->OnSelChanging();
    OnSelChange();
}

// Takes away the tab but keeps the page object in inputPage_, from where ShowPage(0) can insert it
// again.
void ZTCompositeChannelPrprtBar::RemoveInputPage()
{
    if (!tabs_)
        return;
    if (inputPage_) {
        inputPage_->hide();
        if (const int tab = TabOf(inputPage_); tab >= 0)
            tabs_->deleteItem(tab);
    }
    tabs_->OnSelChanging();
    OnSelChange();
}

// Goes through the message, not UpdateControls, which the multi-channel input page overrides to do
// nothing.
void ZTCompositeChannelPrprtBar::RefreshCurrentPage()
{
    if (!tabs_ || tabs_->getItemCount() == 0)
        return;
    if (zt::ui::Dialog* page = tabs_->GetPage(std::max(0, tabs_->getCurSel())))
        zt::ui::send(page->handle(), kZTRefreshPageMsg, 1, 0);
}

void ZTCompositeChannelPrprtBar::SelectPage(int index)
{
    if (!tabs_ || index < 0 || index >= tabs_->getItemCount())
        return;
    tabs_->OnSelChanging();
    tabs_->setCurSel(index);
    OnSelChange();
}

// Index 2, "Drawing", has no counterpart here and is ignored. The shared index then stays 2, so
// going from one channel's "Drawing" through " All " to another channel still opens "Drawing"
// there.
void ZTCompositeChannelPrprtBar::SelectSharedPage(int index)
{
    // Without "KY Input" the "Trace" tab is tab 0: the index names the page, not the tab.
    if (index == 0)
        SelectPage(TabOf(inputPage_));
    else if (index == 1)
        SelectPage(TabOf(displayPage_));
}

void ZTCompositeChannelPrprtBar::SetView(zt::ui::View* view)
{
    if (displayPage_)
        displayPage_->SetView(view);
}

// Re-reads the page before focusing it. The index reported is chosen by comparing the page itself,
// since "Trace" is tab 0 whenever "KY Input" has been removed.
void ZTCompositeChannelPrprtBar::OnSelChange()
{
    if (!tabs_)
        return;
    tabs_->OnSelChange();
    RefreshCurrentPage();
    zt::ui::Dialog* page = tabs_->GetPage(std::max(0, tabs_->getCurSel()));
    if (page)
        page->setFocus(Qt::OtherFocusReason);
    if (owner_ && page)
        owner_->SetLastPageIndex(page == inputPage_.data() ? 0 : 1);
}

// ---- the channels bar ---------------------------------------------------------------------------

ZTChannelsPrprtBar::ZTChannelsPrprtBar(zt::ui::MainFrame* main, const zt::gdi::ImageList* images)
    : ControlBar(kZTChannelsBarId, "Channel Properties", main)
{
    ZTFillWithButtonFace(body());
    tabs_ = new ZTMainTabCtrl(images, nullptr, zt::ui::cs::TcsBottom | zt::ui::cs::TcsOwnerDrawFixed);
    zt::ui::setControlId(tabs_, kZTChannelsTabId);
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->setGeometry(0, 0, 0, 0);
    setContent(tabs_);
    // Hides the window of the outgoing bar while its tab is still selected; the SELCHANGE handler
    // below then shows the new one.
    onNotifyEx(kZTChannelsTabId, zt::ui::nc::TCN_SELCHANGING, [this](zt::ui::Notify& n) {
        OnSelChanging();
        n.result = 0;
    });
    onNotifyEx(kZTChannelsTabId, zt::ui::nc::TCN_SELCHANGE, [this](zt::ui::Notify&) { OnSelChange(); });
}

ZTChannelsPrprtBar::~ZTChannelsPrprtBar()
{
    // The multi-channel bar is ours; the channel bars stay with their owners, their windows go
    // with the tab control.
    composite_.reset();
    // The member is cleared before the delete, so a handler or OnBarDestroyed reached during the
    // teardown returns at its check of tabs_. The multi-channel bar goes earlier, while its tab
    // can still be removed in the normal way.
    ZTMainTabCtrl* tabs = tabs_;
    tabs_ = nullptr;
    delete tabs;
}

ZTChannelBarBase* ZTChannelsPrprtBar::GetTabBar(int index) const { return ZTTabItemBar<ZTChannelBarBase>(tabs_, index); }

// Gives -1 for a null bar, so callers can pass on the result of a failed dynamic_cast unchecked.
int ZTChannelsPrprtBar::FindTab(const ZTChannelBarBase* bar) const { return bar ? ZTFindTabItem(tabs_, ToItemData(bar)) : -1; }

QSize ZTChannelsPrprtBar::calcFixedLayout() const
{
    return tabs_ ? ZTBarFixedLayout(tabs_) : ControlBar::calcFixedLayout();
}

void ZTChannelsPrprtBar::layoutContent()
{
    if (tabs_)
        ZTLayoutBarContent(tabs_, body()->width() - tabs_->x() - 3);
}

// Enlarges the tab control where needed and never shrinks it. A window of 210 by 182 with a tab
// row of 20 needs at least 215 by 207. The row height is read from tab 0, so a tab must be
// inserted first. The window is left hidden until OnSelChange shows the selected one.
void ZTChannelsPrprtBar::GrowFor(QWidget* window, int at)
{
    const int t = tabs_->itemRect(0).height();
    const int w = std::max(tabs_->width(), window->width() + 5);
    const int h = std::max(tabs_->height(), window->height() + t + 5);
    tabs_->setGeometry(at, at, w, h);
    window->move(2, 2);
    window->hide();
}

// Rebuilds the tabs for a view and returns the selected index. A null view, or the current one
// without force, changes nothing. A display with no traces, or a view that is neither a ZTDisplay
// nor a ZTAxView, leaves the bar without tabs.
int ZTChannelsPrprtBar::SetActiveView(zt::ui::View* view, bool force)
{
    if (!tabs_)
        return 0;
    const int selected = tabs_->getCurSel();
    if (!view || (view == currentView_ && !force))
        return selected;
    currentView_ = view;
    // Remembered before the tabs go, so that the same channel can be selected again if the new
    // view shows it too. It is only compared, not dereferenced.
    const ZTChannelBarBase* previous = GetTabBar(selected < 0 ? 0 : selected);
    int newSel = 0;
    OnSelChanging();
    // Removes just the tabs; the bars live on with their owners and are inserted again below.
    tabs_->deleteAllItems();
    if (tabs_->getItemCount() != 0)
        return 0;

    if (auto* display = dynamic_cast<ZTDisplay*>(view)) {
        if (display->GetTraceList().empty())
            return 0;
        bool boardShown = false;
        int count = 0;
        for (ZTTrace* trace : display->GetTraceList()) {
            if (!trace->IsShown())
                continue;
            ZTChannel* channel = ZTDisplay::ChannelOf(trace);
            auto* bar = channel ? dynamic_cast<ZTChannelPrprtBar*>(channel->GetPropertyBar()) : nullptr;
            // A channel without a bar (or whose window went) gets no tab.
            if (!bar || !bar->GetWindow())
                continue;
            if (channel->GetCard())
                boardShown = true;
            bar->UpdatePagesFromView(view);
            tabs_->InsertTab(count, ToItemData(bar), trace->GetChannelName(), trace->GetChannel()->GetObjectKind());
            GrowFor(bar->GetWindow(), 2);
            ++count;
            // Taken after the increment on purpose: " All " is inserted at 0 later and moves the
            // channel tabs up by one. The third channel goes in at 2, count becomes 3, and 3 is
            // its final index. Without a match newSel stays 0, which is " All ".
            if (bar == previous)
                newSel = count;
        }
        if (count > 0 && composite_ && composite_->GetWindow()) {
            // ShowPage and RemoveInputPage end in the multi-channel bar's OnSelChange, which
            // reports its own page as the shared one. Saving and restoring the index keeps the
            // user's last choice through the rebuild.
            const int kept = lastPageIndex_;
            // "KY Input" is offered for several channels as soon as one shown channel has a board.
            if (boardShown)
                composite_->ShowPage(0);
            else
                composite_->RemoveInputPage();
            composite_->ShowPage(1);
            lastPageIndex_ = kept;
            composite_->RefreshCurrentPage();
            tabs_->InsertTab(0, ToItemData(composite_.get()), ZTChannelBarCaption(kZTStrAllTab), kZTAllTabImage);
            GrowFor(composite_->GetWindow(), 2);
            SetCompositeView(view);
            tabs_->setCurSel(newSel);
        }
    } else if (auto* ax = dynamic_cast<ZTAxView*>(view)) {
        int index = 0;
        for (CAxTrace* trace : ax->GetTraces()) {
            if (!trace->IsShown())
                continue;
            auto* bar = dynamic_cast<ZTChannelPrprtBar*>(trace->GetPrprtBar());
            ZTFFTTracePageBase* page = bar && bar->GetWindow() ? bar->GetSpectrumPage() : nullptr;
            if (page) {
                bar->UpdatePages();
                // The index also counts shown traces that have no page, so it can run ahead of the
                // tabs. If the first trace has none, the second arrives with index 1 while there
                // are 0 tabs, and is inserted at 0.
                tabs_->InsertTab(std::min(index, tabs_->getItemCount()), ToItemData(bar), page->GetChannelName(),
                                 kZTSpectrumTabImage);
                GrowFor(bar->GetWindow(), 5);
            }
            ++index;
        }
    }
    OnSelChange();
    recalcLayout();
    return tabs_->getCurSel();
}

// The multi-channel bar is made along with the first channel bar. It is stored only after Create
// has succeeded, so a failure leaves composite_ null and the next call tries again.
bool ZTChannelsPrprtBar::EnsureCompositeBar()
{
    if (composite_)
        return true;
    auto composite = std::make_unique<ZTCompositeChannelPrprtBar>(this);
    if (!tabs_ || !composite->Create(tabs_))
        return false;
    composite_ = std::move(composite);
    return true;
}

// The caller owns the returned bar. It has no tab yet: SetActiveView adds one when a view shows
// the channel. Null means that this bar or the multi-channel one could not be built.
std::unique_ptr<ZTChannelPrprtBar> ZTChannelsPrprtBar::CreateChannelBar(ZTChannel* channel)
{
    if (!EnsureCompositeBar())
        return nullptr;
    auto bar = std::make_unique<ZTChannelPrprtBar>(this);
    if (!bar->Create(tabs_, channel))
        return nullptr;
    return bar;
}

std::unique_ptr<ZTChannelPrprtBar> ZTChannelsPrprtBar::CreateChannelBar(CAxTrace* trace)
{
    if (!EnsureCompositeBar())
        return nullptr;
    auto bar = std::make_unique<ZTChannelPrprtBar>(this);
    if (!bar->Create(tabs_, trace))
        return nullptr;
    return bar;
}

// Clearing the channel's property bar destroys the bar, which reaches OnBarDestroyed, so the local
// pointer must not be used after that. A bar without a tab at the moment is left with its channel.
void ZTChannelsPrprtBar::RemoveChannelBar(ZTChannel* channel)
{
    auto* bar = channel ? dynamic_cast<ZTChannelPrprtBar*>(channel->GetPropertyBar()) : nullptr;
    // The destructor takes the tab away and clears nothing else of the channel.
    if (bar && FindTab(bar) >= 0)
        channel->SetPropertyBar(nullptr);
    ReselectFirst();
}

// The same for a spectrum trace, which is found through the bar because the caller has only the
// interface.
void ZTChannelsPrprtBar::RemoveChannelBar(IZTAxChannelBar* axBar)
{
    auto* bar = dynamic_cast<ZTChannelPrprtBar*>(axBar);
    if (bar && FindTab(bar) >= 0 && bar->GetSpectrumTrace())
        bar->GetSpectrumTrace()->SetPrprtBar(nullptr);
    ReselectFirst();
}

// Falls back to the first tab, which is " All " for a display with channel tabs.
void ZTChannelsPrprtBar::ReselectFirst()
{
    if (!tabs_)
        return;
    OnSelChanging();
    if (tabs_->getItemCount() > 0)
        tabs_->setCurSel(0);
    OnSelChange();
}

void ZTChannelsPrprtBar::OnBarDestroyed(const ZTChannelBarBase* bar)
{
    if (!tabs_)
        return;
    bool removed = false;
    // Searches afresh after each deletion, since the indices move, and goes on until no tab names
    // the bar.
    for (int i = FindTab(bar); i >= 0; i = FindTab(bar)) {
        tabs_->deleteItem(i);
        removed = true;
    }
    // By now no tab leads to the dying bar, so ReselectFirst cannot hide or show its window.
    if (removed)
        ReselectFirst();
}

// Does nothing when the channel has no tab in the present view or is already selected, so the page
// the user is on is not disturbed.
void ZTChannelsPrprtBar::SelectChannelBar(ZTChannel* channel)
{
    auto* bar = channel ? dynamic_cast<ZTChannelPrprtBar*>(channel->GetPropertyBar()) : nullptr;
    const int index = FindTab(bar);
    if (index < 0 || index == tabs_->getCurSel())
        return;
    OnSelChanging();
    tabs_->setCurSel(index);
    OnSelChange();
}

// Re-reads only while " All " is the selected tab.
void ZTChannelsPrprtBar::RefreshCompositeBar()
{
    if (!tabs_ || !composite_)
        return;
    if (GetTabBar(tabs_->getCurSel()) == composite_.get())
        composite_->RefreshCurrentPage();
}

void ZTChannelsPrprtBar::SetCompositeView(zt::ui::View* view)
{
    if (composite_)
        composite_->SetView(view);
}

ZTCompositeDisplayPageBase* ZTChannelsPrprtBar::GetCompositeDisplayPage() const
{
    return composite_ ? composite_->GetDisplayPage() : nullptr;
}

void ZTChannelsPrprtBar::EnableCompositeRangeCombo()
{
    if (composite_)
        if (ZTChannelInputPageBase* page = composite_->GetInputPage())
            page->EnableRangeCombo();
}

// Delivers the command as a message, with the id as the command and 0 as the notification code, so
// the page handles it as it would one from a menu.
void ZTChannelsPrprtBar::SendDisplayPageCommand(zt::ui::CommandId id)
{
    if (ZTCompositeDisplayPageBase* page = GetCompositeDisplayPage())
        zt::ui::send(page->handle(), zt::ui::msg::Command, zt::ui::makeCommandWParam(id.value, 0), 0);
}

void ZTChannelsPrprtBar::OnSelChanging()
{
    if (!tabs_)
        return;
    const int sel = tabs_->getCurSel();
    if (ZTChannelBarBase* bar = GetTabBar(sel < 0 ? 0 : sel))
        ZTHideBarWindow(bar->GetWindow());
}

// Shows the selected bar's window. With the smart tab setting on, the bar then turns to the page
// last used in another bar, which it reports back through SetLastPageIndex.
void ZTChannelsPrprtBar::OnSelChange()
{
    if (!tabs_)
        return;
    const int sel = tabs_->getCurSel();
    ZTChannelBarBase* bar = GetTabBar(sel < 0 ? 0 : sel);
    if (!bar)
        return;
    ZTShowBarWindow(bar->GetWindow());
    if (ZTGetViewServices().GetSmartTab())
        bar->SelectSharedPage(lastPageIndex_);
}
