// First: the data-object headers behind the spectrum view use a name that Qt's keywords take.
#include "views/ZTAxView.h"

#include "panels/ZTDisplayPrprtBar.h"

#include <algorithm>
#include <string>

#include "panels/ZTBarHelpers.h"
#include "panels/ZTBarLayout.h"
#include "panels/ZTDisplayPages.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "ui/application.h"
#include "ui/childframe.h"
#include "ui/controls.h"
#include "views/ZTDisplay.h"
#include "views/ZTView.h"

namespace {

// The bar's address serves as its tab's item data. RemoveTabs searches for the same value, so tabs
// are matched by identity and not by caption.
std::int64_t ToItemData(const ZTDisplayPrprtBar* bar)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(bar));
}

// The view's tab position as the view keeps it.
void StoreTabIndex(zt::ui::View* view, int index)
{
    if (auto* v = dynamic_cast<ZTView*>(view))
        v->SetDisplayTabIndex(index);
    else if (auto* a = dynamic_cast<ZTAxView*>(view))
        a->SetDisplayTabIndex(static_cast<std::uint32_t>(index));
}

} // namespace

// ---- one view's bar -------------------------------------------------------------------------------

// The bar's window: receives its tab control's selection changes.
class ZTDisplayPrprtBar::Window : public QWidget, public zt::ui::NotifySink {
public:
    explicit Window(QWidget* parent) : QWidget(parent) { ZTFillWithButtonFace(this); }
    void onControlNotify(zt::ui::Notify& n) override
    {
        // QPointer clears tabs when the tab control is deleted, so a notification arriving after
        // that is dropped.
        if (n.msg != zt::ui::kNotifyMsg || n.id != kZTDisplayPagesTabId || !tabs)
            return;
        if (n.code == zt::ui::nc::TCN_SELCHANGING) {
            tabs->OnSelChanging();
            n.result = 0;
        } else if (n.code == zt::ui::nc::TCN_SELCHANGE) {
            tabs->OnSelChange();
        }
    }
    QPointer<ZTPrprtTabCtrl> tabs;
};

ZTDisplayPrprtBar::ZTDisplayPrprtBar(zt::ui::View* view) : view_(view) {}

ZTDisplayPrprtBar::~ZTDisplayPrprtBar()
{
    // The tab goes before anything of the bar, so it never names a bar being torn down.
    if (owner_)
        owner_->RemoveTabs(this);
    delete general_.data();
    delete settings_.data();
    delete spectrum_.data();
    delete tabs_.data();
    delete window_.data();
}

// Builds the window, its tab control and the pages: two pages for a ZTView, one for a ZTAxView,
// while any other view fails before a widget is made. If a page cannot be made it returns false
// and leaves the parts built so far to the destructor.
bool ZTDisplayPrprtBar::Create(QWidget* parent)
{
    auto* time = dynamic_cast<ZTView*>(view_);
    auto* spectrum = dynamic_cast<ZTAxView*>(view_);
    if (!time && !spectrum)
        return false;
    window_ = new Window(parent);
    window_->hide();
    window_->setGeometry(0, 0, 0, 0);
    tabs_ = new ZTPrprtTabCtrl(window_);
    window_->tabs = tabs_;
    zt::ui::setControlId(tabs_, kZTDisplayPagesTabId);

    int w = 0, h = 0;
    auto add = [&](int index, const char* caption, zt::ui::Dialog* page) {
        tabs_->InsertPage(index, caption, page);
        w = std::max(w, page->width());
        h = std::max(h, page->height());
    };
    if (time) {
        general_ = ZTMakeBarPage(new ZTDisplayGeneralPrprtDlg(time), tabs_.data());
        if (!general_)
            return false;
        add(0, kZTTextGeneralPage, general_);
        settings_ = ZTMakeBarPage(new ZTDisplaySettingPrprtDlg(time), tabs_.data());
        if (!settings_)
            return false;
        add(1, kZTTextSettingsPage, settings_);
    } else {
        spectrum_ = ZTMakeBarPage(ZTMakeSpectrumViewPage(spectrum), tabs_.data());
        if (!spectrum_)
            return false;
        add(0, kZTTextGeneralPage, spectrum_);
    }
    // w and h now hold the largest page width and height. For 200 by 150 and a tab row of 20, the
    // tab control becomes 205 by 177 and the window 210 by 182.
    const int t = tabs_->TabRowHeight();
    tabs_->setGeometry(2, 2, w + 5, h + t + 7);
    window_->setGeometry(2, 2, w + 10, h + t + 12);
    tabs_->show();
    tabs_->setCurSel(0);
    tabs_->OnSelChange();
    return true;
}

QWidget* ZTDisplayPrprtBar::GetWindow() const { return window_.data(); }
ZTPrprtTabCtrl* ZTDisplayPrprtBar::GetTabCtrl() const { return tabs_.data(); }
ZTDisplayGeneralPrprtDlg* ZTDisplayPrprtBar::GetGeneralPage() const { return general_.data(); }
ZTDisplaySettingPrprtDlg* ZTDisplayPrprtBar::GetSettingsPage() const { return settings_.data(); }
ZTSpectrumViewPageBase* ZTDisplayPrprtBar::GetSpectrumPage() const { return spectrum_.data(); }
void ZTDisplayPrprtBar::SetOwner(ZTDisplaysPrprtBar* owner) { owner_ = owner; }

// Pages that the view's kind does not have are null and are passed over: a time-domain bar has the
// first two, a spectrum bar only the last.
void ZTDisplayPrprtBar::UpdatePages()
{
    if (general_)
        general_->UpdatePage();
    if (settings_)
        settings_->UpdateControls();
    if (spectrum_)
        spectrum_->Refresh();
}

void ZTDisplayPrprtBar::UpdateTimeBase()
{
    if (general_)
        general_->UpdateTimeBase();
}

void ZTDisplayPrprtBar::UpdateChannelList()
{
    if (general_)
        general_->UpdateChannelList();
}

void ZTDisplayPrprtBar::UpdateSettings()
{
    if (settings_)
        settings_->UpdateControls();
}

void ZTDisplayPrprtBar::UpdateTitle()
{
    if (owner_)
        owner_->UpdateDisplayTitle(view_);
}

// ---- the displays bar -----------------------------------------------------------------------------

ZTDisplaysPrprtBar::ZTDisplaysPrprtBar(zt::ui::MainFrame* main, const zt::gdi::ImageList* images)
    : ControlBar(kZTDisplaysBarId, "Display Properties", main)
{
    ZTFillWithButtonFace(body());
    tabs_ = new ZTMainTabCtrl(images, nullptr, zt::ui::cs::TcsBottom | zt::ui::cs::TcsOwnerDrawFixed);
    zt::ui::setControlId(tabs_, kZTDisplaysTabId);
    tabs_->setItemSize(QSize(70, 18));
    tabs_->setGeometry(0, 0, 0, 0);
    setContent(tabs_);
    tabs_->move(2, 2);
    onNotifyEx(kZTDisplaysTabId, zt::ui::nc::TCN_SELCHANGING, [this](zt::ui::Notify& n) {
        OnSelChanging();
        n.result = 0;
    });
    onNotifyEx(kZTDisplaysTabId, zt::ui::nc::TCN_SELCHANGE, [this](zt::ui::Notify&) { OnSelChange(); });
}

ZTDisplaysPrprtBar::~ZTDisplaysPrprtBar()
{
    // The tab control goes first: the view bars' windows go with it, while the bars themselves
    // stay with their views.
    ZTMainTabCtrl* tabs = tabs_;
    // Cleared before the delete, so a call to RemoveTabs or to a selection handler made while the
    // control is torn down finds null and returns.
    tabs_ = nullptr;
    shown_ = nullptr;
    delete tabs;
}

// Callers hand in FindTab's -1 unchecked and rely on getting null for it.
ZTDisplayPrprtBar* ZTDisplaysPrprtBar::GetDisplayBar(int index) const
{
    return ZTTabItemBar<ZTDisplayPrprtBar>(tabs_, index);
}

int ZTDisplaysPrprtBar::FindTab(const zt::ui::View* view) const
{
    for (int i = 0; view && tabs_ && i < tabs_->getItemCount(); ++i)
        if (const ZTDisplayPrprtBar* bar = GetDisplayBar(i); bar && bar->GetView() == view)
            return i;
    return -1;
}

// Makes the view's bar, appends its tab and selects it. The caller owns the returned bar, and
// destroying it takes the tab off again through RemoveTabs. Null means that no tab was added.
std::unique_ptr<ZTDisplayPrprtBar> ZTDisplaysPrprtBar::AddDisplayBar(zt::ui::View* view)
{
    if (!tabs_ || !view)
        return nullptr;
    std::string caption;
    if (auto* time = dynamic_cast<ZTView*>(view)) {
        auto* display = dynamic_cast<ZTDisplay*>(time);
        caption = display ? display->GetDisplayName() : time->GetTitle();
    } else if (auto* spectrum = dynamic_cast<ZTAxView*>(view)) {
        caption = spectrum->GetName();
    } else {
        return nullptr;
    }
    auto bar = std::make_unique<ZTDisplayPrprtBar>(view);
    if (!bar->Create(tabs_))
        return nullptr;
    // Hides the bar now on show before the selection moves; the matching OnSelChange below shows
    // the new one.
    OnSelChanging();
    const int index = tabs_->InsertTab(tabs_->getItemCount(), ToItemData(bar.get()), caption, 0);
    if (index < 0)
        return nullptr;
    // Set only once the tab exists: a bar dropped by the failure above has no owner, so its
    // destructor does not call RemoveTabs.
    bar->SetOwner(this);
    StoreTabIndex(view, index);
    QWidget* window = bar->GetWindow();
    const int t = tabs_->itemRect(0).height();
    // The tab control only grows here, so a smaller bar does not cut into the room of the others;
    // RemoveTabs works the size out afresh.
    const int w = std::max(window->width() + 5, tabs_->width());
    const int h = std::max(t + window->height() + 5, tabs_->height());
    tabs_->setGeometry(2, 2, w, h);
    window->move(2, 2);
    window->hide();
    tabs_->setCurSel(index);
    OnSelChange();
    updateGeometry();
    return bar;
}

// Takes away the view's tab and window but not the bar object, which belongs to whoever received
// it from AddDisplayBar.
void ZTDisplaysPrprtBar::RemoveDisplayBar(zt::ui::View* view)
{
    ZTDisplayPrprtBar* bar = GetDisplayBar(FindTab(view));
    if (!bar)
        return;
    RemoveTabs(bar);
    delete bar->GetWindow();
}

// Uses the bar's address only and never reads the object, so the bar's destructor can pass itself.
void ZTDisplaysPrprtBar::RemoveTabs(const ZTDisplayPrprtBar* bar)
{
    if (!bar || !tabs_)
        return;
    bool removed = false;
    // Each deletion moves the later tabs down, so the search starts again until no match is left.
    for (int i = ZTFindTabItem(tabs_, ToItemData(bar)); i >= 0; i = ZTFindTabItem(tabs_, ToItemData(bar))) {
        tabs_->deleteItem(i);
        removed = true;
    }
    if (!removed)
        return;
    // The bar may be about to be destroyed, and OnSelChanging would otherwise still reach it
    // through shown_.
    if (shown_ == bar)
        shown_ = nullptr;
    // With tabs 0, 1 and 2, removing 1 moves the last tab to 1, and its view has to be given the
    // new position.
    Renumber();
    // Fits the control to the largest remaining bar, so it can shrink; with no tabs left the size
    // becomes 0 by 0.
    int w = 0, h = 0;
    for (int i = 0; i < tabs_->getItemCount(); ++i) {
        QWidget* window = GetDisplayBar(i) ? GetDisplayBar(i)->GetWindow() : nullptr;
        if (!window)
            continue;
        w = std::max(w, window->width() + 5);
        h = std::max(h, tabs_->itemRect(i).height() + window->height() + 5);
    }
    tabs_->setGeometry(2, 2, w, h);
    tabs_->show();
    // The tab that took the selection shows its bar; no view is brought forward for it.
    if (!shown_)
        if (ZTDisplayPrprtBar* now = GetDisplayBar(tabs_->getCurSel()))
            if (QWidget* window = now->GetWindow()) {
                // OnSelChange is not used for this because it would post an activation of the
                // view's frame.
                window->move(2, 2);
                window->show();
                shown_ = now;
            }
    updateGeometry();
}

void ZTDisplaysPrprtBar::Renumber()
{
    for (int i = 0; i < tabs_->getItemCount(); ++i)
        if (ZTDisplayPrprtBar* bar = GetDisplayBar(i))
            StoreTabIndex(bar->GetView(), i);
}

void ZTDisplaysPrprtBar::UpdateDisplayTitle(zt::ui::View* view)
{
    const int index = FindTab(view);
    if (index < 0)
        return;
    std::string caption;
    // ZTDisplay is tested first because it is also a ZTView and would otherwise take that branch's
    // title.
    if (auto* display = dynamic_cast<ZTDisplay*>(view))
        caption = display->GetDisplayName();
    else if (auto* time = dynamic_cast<ZTView*>(view))
        caption = time->GetTitle();
    else if (auto* spectrum = dynamic_cast<ZTAxView*>(view))
        caption = spectrum->GetViewName();
    tabs_->setItemText(index, caption);
    if (viewNamesChanged_)
        viewNamesChanged_();
    update();
    tabs_->update();
}

void ZTDisplaysPrprtBar::UpdateTimeBase(zt::ui::View* view)
{
    if (ZTDisplayPrprtBar* bar = GetDisplayBar(FindTab(view)))
        bar->UpdateTimeBase();
}

// A bar already on show is left alone, so its window is not hidden and shown again and no further
// activation is posted.
void ZTDisplaysPrprtBar::SelectDisplayTab(int index)
{
    ZTDisplayPrprtBar* bar = GetDisplayBar(index);
    if (!bar || bar == shown_)
        return;
    OnSelChanging();
    tabs_->setCurSel(index);
    OnSelChange();
}

void ZTDisplaysPrprtBar::SelectViewTab(zt::ui::View* view)
{
    const int index = FindTab(view);
    if (index >= 0)
        SelectDisplayTab(index);
}

// Takes the ids of the general page's two step buttons and ignores others. A spectrum view's bar
// has no general page, so nothing happens for it.
void ZTDisplaysPrprtBar::SendTimeBasePageCommand(zt::ui::View* view, zt::ui::CommandId id)
{
    ZTDisplayPrprtBar* bar = GetDisplayBar(FindTab(view));
    ZTDisplayGeneralPrprtDlg* page = bar ? bar->GetGeneralPage() : nullptr;
    if (!page)
        return;
    if (id.value == ztdisppage::kTimeBaseUp)
        page->OnTimeBaseStep(true);
    else if (id.value == ztdisppage::kTimeBaseDown)
        page->OnTimeBaseStep(false);
}

QSize ZTDisplaysPrprtBar::calcFixedLayout() const
{
    return tabs_ ? ZTBarFixedLayout(tabs_) : ControlBar::calcFixedLayout();
}

void ZTDisplaysPrprtBar::layoutContent()
{
    // Leaves out the control's left offset and 3 pixels on the right: a body 300 wide with the
    // control at x 2 gives 295.
    if (tabs_)
        ZTLayoutBarContent(tabs_, body()->width() - tabs_->x() - 3);
}

// shown_ is asked before the tab control because it names the bar whose window is visible,
// whatever the selection says by now. Only with nothing recorded does the selection count, and no
// selection is taken as tab 0.
void ZTDisplaysPrprtBar::OnSelChanging()
{
    if (!tabs_)
        return;
    if (shown_) {
        ZTHideBarWindow(shown_->GetWindow());
        return;
    }
    const int sel = tabs_->getCurSel();
    if (ZTDisplayPrprtBar* bar = GetDisplayBar(sel < 0 ? 0 : sel))
        ZTHideBarWindow(bar->GetWindow());
}

void ZTDisplaysPrprtBar::OnSelChange()
{
    if (!tabs_)
        return;
    const int sel = tabs_->getCurSel();
    ZTDisplayPrprtBar* bar = GetDisplayBar(sel < 0 ? 0 : sel);
    if (!bar)
        return;
    ZTShowBarWindow(bar->GetWindow());
    shown_ = bar;
    zt::ui::View* view = bar->GetView();
    // When the view is already active nothing is posted, so selecting the tab of the active view
    // does not activate it again.
    if (!view || view == zt::ui::activeView())
        return;
    auto* frame = dynamic_cast<zt::ui::ChildFrame*>(view->frame());
    // Posted and not sent, so the frame is activated after this handler has returned, with the new
    // bar already recorded in shown_.
    if (frame && mainFrame())
        zt::ui::post(mainFrame()->handle(), zt::ui::msg::MdiActivate, frame->handle().toParam());
}
