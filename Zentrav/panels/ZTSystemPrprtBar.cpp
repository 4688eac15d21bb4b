/*
 * Builds the property window of one system out of three pages and gathers these windows as tabs of
 * one docking bar. A bar makes its pages through the factory in force, then AddSystemBar stores
 * the bar's pointer as item data of a new tab, and selection changes use that pointer to hide one
 * window and show another. Pages, tab controls and windows are held weakly, so each forwarded call
 * tests its page first and does nothing once it is gone. A selection made in code must call
 * OnSelChanging before and OnSelChange after it, just as the user's notifications do.
 */
#include "panels/ZTSystemPrprtBar.h"

#include <algorithm>
#include <string>

#include "gdi/types.h"
#include "model/ZTCard.h"
#include "model/ZTSystem.h"
#include "panels/ZTBarHelpers.h"
#include "panels/ZTBarLayout.h"
#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "panels/ZTSystemPages.h"
#include "panels/ZTTriggerSourcePrprtDlg.h"
#include "ui/childframe.h"
#include "ui/controls.h"
#include "views/ZTDisplay.h"

namespace {

// Insertion and search both convert the interface pointer here, so the number stored in a tab
// equals the one FindTab looks for.
std::int64_t ToItemData(const IZTSystemPropertyBar* bar)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(bar));
}

} // namespace

// ---- one system's bar ---------------------------------------------------------------------------

// The bar's window: receives its tab control's selection changes.
class ZTSystemPrprtBar::Window : public QWidget, public zt::ui::NotifySink {
public:
    explicit Window(QWidget* parent) : QWidget(parent) { ZTFillWithButtonFace(this); }
    void onControlNotify(zt::ui::Notify& n) override
    {
        // tabs stays null until Create sets it and turns null again when the tab control dies, so
        // notifications during construction or teardown are dropped.
        if (n.msg != zt::ui::kNotifyMsg || n.id != kZTSystemPagesTabId || !tabs)
            return;
        if (n.code == zt::ui::nc::TCN_SELCHANGING) {
            tabs->OnSelChanging();
            // As with the Win32 notification, a zero result lets the selection change go ahead.
            n.result = 0;
        } else if (n.code == zt::ui::nc::TCN_SELCHANGE) {
            tabs->OnSelChange();
        }
    }
    QPointer<ZTPrprtTabCtrl> tabs;
};

ZTSystemPrprtBar::ZTSystemPrprtBar(ZTSystem* system) : system_(system) {}

ZTSystemPrprtBar::~ZTSystemPrprtBar()
{
    // The tab goes before anything of the bar, so it never names a bar being torn down.
    if (owner_)
        owner_->RemoveTabs(this);
    // Children go before their parents. If the systems bar has already destroyed the window, these
    // weak pointers are null and each delete does nothing, so nothing is freed twice.
    delete boardPage_.data();
    delete triggerPage_.data();
    delete depthPage_.data();
    delete tabs_.data();
    delete window_.data();
}

bool ZTSystemPrprtBar::Create(QWidget* parent)
{
    window_ = new Window(parent);
    window_->hide();
    window_->setGeometry(0, 0, 0, 0);
    tabs_ = new ZTPrprtTabCtrl(window_);
    window_->tabs = tabs_;
    zt::ui::setControlId(tabs_, kZTSystemPagesTabId);

    int w = 0, h = 0;
    // Collects the largest width and height over the pages; both stay 0 for a system without a
    // board.
    auto measure = [&](QWidget* page) {
        w = std::max(w, page->width());
        h = std::max(h, page->height());
    };
    if (ZTCard* card = system_ ? system_->GetCard() : nullptr) {
        const ZTSystemPageFactory& factory = ZTGetSystemPageFactory();
        boardPage_ = ZTMakeBarPage(factory.board ? factory.board(card) : new ZTCardGeneralPrprtDlg(card), tabs_.data());
        // The early returns leave a half-built hidden window behind, which the destructor frees
        // with whatever pages were made.
        if (!boardPage_)
            return false;
        tabs_->InsertPage(0, card->GetName(), boardPage_);
        measure(boardPage_);

        ZTTrigger* trigger = card->GetTrigger(0);
        triggerPage_ =
            ZTMakeBarPage(factory.trigger ? factory.trigger(trigger) : new ZTTriggerSourcePrprtDlg(trigger), tabs_.data());
        if (!triggerPage_)
            return false;
        tabs_->InsertPage(1, kZTTextTriggerPage, triggerPage_);
        measure(triggerPage_);

        depthPage_ = ZTMakeBarPage(factory.depth ? factory.depth(card) : new ZTTriggerDepthPrprtDlg(card), tabs_.data());
        if (!depthPage_)
            return false;
        // The board page was made first, so it can learn of the depth page only now.
        boardPage_->SetDepthPage(depthPage_);
        tabs_->InsertPage(2, kZTTextDepthPage, depthPage_);
        measure(depthPage_);
    }
    // The margins leave room for the tab row and borders: with a largest page of 300 x 200 and a
    // tab row of 20, the tab control becomes 305 x 227 and the window 310 x 232.
    const int t = tabs_->TabRowHeight();
    tabs_->setGeometry(2, 2, w + 5, h + t + 7);
    window_->setGeometry(2, 2, w + 10, h + t + 12);
    tabs_->show();
    tabs_->OnSelChange();
    return true;
}

QWidget* ZTSystemPrprtBar::GetWindow() const { return window_.data(); }
ZTPrprtTabCtrl* ZTSystemPrprtBar::GetTabCtrl() const { return tabs_.data(); }
ZTBoardPageBase* ZTSystemPrprtBar::GetBoardPage() const { return boardPage_.data(); }
ZTTriggerPageBase* ZTSystemPrprtBar::GetTriggerPage() const { return triggerPage_.data(); }
ZTDepthPageBase* ZTSystemPrprtBar::GetDepthPage() const { return depthPage_.data(); }

QSize ZTSystemPrprtBar::calcFixedLayout() const
{
    // Growing by 3 on each side adds 6 to both dimensions, so a 305 x 227 tab control answers 311
    // x 233. Without one the result is that of an empty rectangle, 6 x 6.
    return tabs_ ? tabs_->geometry().adjusted(-3, -3, 3, 3).size() : QSize(6, 6);
}

void ZTSystemPrprtBar::SetOwner(ZTSystemsPrprtBar* owner) { owner_ = owner; }

void ZTSystemPrprtBar::UpdatePages()
{
    if (depthPage_)
        depthPage_->UpdateControls();
    if (triggerPage_)
        triggerPage_->UpdateControls();
    if (boardPage_)
        boardPage_->UpdateControls();
}

void ZTSystemPrprtBar::TogglePowerOnControl()
{
    if (boardPage_)
        boardPage_->TogglePowerOnControl();
}

void ZTSystemPrprtBar::ApplyTriggerTimeout()
{
    if (depthPage_)
        depthPage_->ApplyTimeout();
}

bool ZTSystemPrprtBar::HasDepthPage() const { return !depthPage_.isNull(); }

void ZTSystemPrprtBar::UpdateDepthControls()
{
    if (depthPage_)
        depthPage_->UpdateDepthControls();
}

void ZTSystemPrprtBar::RefillSampleRates()
{
    if (boardPage_)
        boardPage_->RefillSampleRates();
}

// The mask keeps bits 0 to 3 and bit 11 of the mode word and drops the others: 0x1812 reaches the
// page as 0x802.
void ZTSystemPrprtBar::SelectMode(uint32_t mode)
{
    // The page's modes are the word's low twelve bits: mode & 0x80F.
    if (boardPage_)
        boardPage_->SelectMode(static_cast<uint16_t>(mode & 0x80F));
}

void ZTSystemPrprtBar::SetExtClockRate(int64_t rate)
{
    if (boardPage_)
        boardPage_->SetExtClockRate(rate);
}

void ZTSystemPrprtBar::SetPreTrigger(bool on)
{
    if (depthPage_)
        depthPage_->SetPreTrigger(on);
}

bool ZTSystemPrprtBar::IsPreTriggerOn() const { return depthPage_ && depthPage_->IsPreTriggerOn(); }

// The return value tells whether there is an answer at all. On false *checked is left untouched,
// whereas IsPreTriggerOn reports a missing page and an unchecked box alike as false.
bool ZTSystemPrprtBar::GetPreTriggerCheck(bool* checked) const
{
    if (!depthPage_ || !checked)
        return false;
    *checked = depthPage_->IsPreTriggerOn();
    return true;
}

// Refreshes the depth page alone; UpdatePages is the call that covers all three.
void ZTSystemPrprtBar::UpdateControls()
{
    if (depthPage_)
        depthPage_->UpdateControls();
}

void ZTSystemPrprtBar::SetAdvancedTriggering(bool on)
{
    if (triggerPage_)
        triggerPage_->SetAdvancedMode(on);
}

bool ZTSystemPrprtBar::IsTriggerAdvanced() const { return triggerPage_ && triggerPage_->IsAdvancedMode(); }

// ---- the systems bar ----------------------------------------------------------------------------

ZTSystemsPrprtBar::ZTSystemsPrprtBar(zt::ui::MainFrame* main, const zt::gdi::ImageList* images)
    : ControlBar(kZTSystemsBarId, "System Properties", main)
{
    ZTFillWithButtonFace(body());
    tabs_ = new ZTMainTabCtrl(images, nullptr, zt::ui::cs::TcsBottom | zt::ui::cs::TcsOwnerDrawFixed);
    zt::ui::setControlId(tabs_, kZTSystemsTabId);
    tabs_->setItemSize(QSize(70, 18));
    tabs_->setGeometry(0, 0, 0, 0);
    setContent(tabs_);
    tabs_->move(2, 2);
    onNotifyEx(kZTSystemsTabId, zt::ui::nc::TCN_SELCHANGING, [this](zt::ui::Notify& n) {
        OnSelChanging();
        n.result = 0;
    });
    onNotifyEx(kZTSystemsTabId, zt::ui::nc::TCN_SELCHANGE, [this](zt::ui::Notify&) { OnSelChange(); });
}

ZTSystemsPrprtBar::~ZTSystemsPrprtBar()
{
    // The tab control goes first: the system bars' windows go with it, while the bars themselves
    // stay with their systems.
    ZTMainTabCtrl* tabs = tabs_;
    // The member is cleared before the delete, so a layout, selection or RemoveTabs call arriving
    // during the teardown finds null and returns.
    tabs_ = nullptr;
    delete tabs;
}

ZTSystemPrprtBar* ZTSystemsPrprtBar::GetSystemBar(int index) const { return ZTTabItemBar<ZTSystemPrprtBar>(tabs_, index); }

int ZTSystemsPrprtBar::FindTab(const IZTSystemPropertyBar* bar) const { return bar ? ZTFindTabItem(tabs_, ToItemData(bar)) : -1; }

std::unique_ptr<ZTSystemPrprtBar> ZTSystemsPrprtBar::AddSystemBar(ZTSystem* system)
{
    if (!tabs_)
        return nullptr;
    auto bar = std::make_unique<ZTSystemPrprtBar>(system);
    if (!bar->Create(tabs_))
        return nullptr;
    // Hides the bar selected so far while the current index still names it; after the insertion
    // the selection moves on.
    OnSelChanging();
    std::string caption;
    if (system)
        system->GetCardName(&caption);
    const int index = tabs_->InsertTab(tabs_->getItemCount(), ToItemData(bar.get()), caption,
                                       system ? system->GetImageIndex() : -1);
    // Returning here destroys the new bar together with its window. Its owner is not set yet, so
    // its destructor looks for no tab.
    if (index < 0)
        return nullptr;
    bar->SetOwner(this);
    QWidget* window = bar->GetWindow();
    const int t = tabs_->itemRect(0).height();
    // The size only ever grows, so switching between systems does not resize the control. A 310 x
    // 232 window with an 18 pixel tab row needs at least 315 x 255.
    const int w = std::max(window->width() + 5, tabs_->width());
    const int h = std::max(t + window->height() + 5, tabs_->height());
    tabs_->setGeometry(2, 2, w, h);
    window->move(2, 2);
    window->hide();
    tabs_->setCurSel(index);
    OnSelChange();
    return bar;
}

void ZTSystemsPrprtBar::SelectSystemBar(IZTSystemPropertyBar* bar)
{
    const int index = FindTab(bar);
    // Stopping at an already selected tab also ends the circle in which choosing a tab activates a
    // view and the active view selects its tab.
    if (index < 0 || index == tabs_->getCurSel())
        return;
    OnSelChanging();
    tabs_->setCurSel(index);
    OnSelChange();
}

void ZTSystemsPrprtBar::RemoveSystemBar(IZTSystemPropertyBar* bar)
{
    if (!bar || !tabs_)
        return;
    // The tab goes before the window, so no selection change can reach a window that is being
    // deleted. The bar object itself stays with its owner and its weak pointers turn null.
    RemoveTabs(bar);
    if (auto* systemBar = dynamic_cast<ZTSystemPrprtBar*>(bar))
        delete systemBar->GetWindow();
}

void ZTSystemsPrprtBar::RemoveTabs(const IZTSystemPropertyBar* bar)
{
    if (!bar || !tabs_)
        return;
    bool removed = false;
    // Deleting a tab shifts the indices behind it, so the search starts afresh each time until no
    // tab names the bar.
    for (int i = FindTab(bar); i >= 0; i = FindTab(bar)) {
        tabs_->deleteItem(i);
        removed = true;
    }
    // The tab that took the selection shows its bar; no display is brought forward for it.
    if (removed)
        if (ZTSystemPrprtBar* shown = GetSystemBar(tabs_->getCurSel()))
            if (QWidget* window = shown->GetWindow())
                window->show();
}

QSize ZTSystemsPrprtBar::calcFixedLayout() const
{
    return tabs_ ? ZTBarFixedLayout(tabs_) : ControlBar::calcFixedLayout();
}

void ZTSystemsPrprtBar::layoutContent()
{
    // The width offered is what remains right of the tab control's left edge less a margin of 3: a
    // body of 400 with the control at x = 2 gives 395.
    if (tabs_)
        ZTLayoutBarContent(tabs_, body()->width() - tabs_->x() - 3);
}

void ZTSystemsPrprtBar::OnSelChanging()
{
    if (!tabs_)
        return;
    const int sel = tabs_->getCurSel();
    // With no selection the first tab is taken; an empty control yields no bar and nothing is
    // hidden.
    if (ZTSystemPrprtBar* bar = GetSystemBar(sel < 0 ? 0 : sel))
        ZTHideBarWindow(bar->GetWindow());
}

void ZTSystemsPrprtBar::OnSelChange()
{
    if (!tabs_)
        return;
    const int sel = tabs_->getCurSel();
    ZTSystemPrprtBar* bar = GetSystemBar(sel < 0 ? 0 : sel);
    if (!bar)
        return;
    // The window is shown before the system is looked at, so a bar without a system still appears.
    ZTShowBarWindow(bar->GetWindow());
    ZTSystem* system = bar->GetSystem();
    if (!system)
        return;
    ZTDisplay* display = nullptr;
    // Each failed cast writes null into display, so after a loop without a match it is null and no
    // view is activated.
    for (zt::ui::View* view : system->views())
        if ((display = dynamic_cast<ZTDisplay*>(view)))
            break;
    // A view of this system that is already active keeps the front: the tab follows it (a second
    // display activated by the operator must not be pushed back behind the first).
    zt::ui::View* active = zt::ui::activeView();
    if (!display || display == active || (active && active->document() == system))
        return;
    // The activation is posted, not sent, so it runs after this handler has returned and cannot
    // re-enter it halfway through the selection change.
    auto* frame = dynamic_cast<zt::ui::ChildFrame*>(display->frame());
    if (frame && mainFrame())
        zt::ui::post(mainFrame()->handle(), zt::ui::msg::MdiActivate, frame->handle().toParam());
}
