#pragma once
// The "System Properties" docking bar with one tab per system, and the bar of one system with its
// board, "Trigger" and "Depth" pages.
//
// ZTSystemsPrprtBar holds a ZTMainTabCtrl (id 5009, bottom tabs of 70 x 18). Each tab's item data
// is a system's ZTSystemPrprtBar, whose window is a child of that tab control at (2, 2); only the
// selected tab's window is shown. Choosing a tab (the user, or SelectSystemBar when a view of that
// system becomes active) also brings the system's first display forward: when no view of that
// system is the active view, msg::MdiActivate with its child frame's handle is posted to the main
// frame. A view of the system that is already active keeps the front.
//
// ZTSystemPrprtBar is owned by its system (IZTSystemPropertyBar). Its window is owned by the Qt
// parent chain (the systems bar's tab control), so the bar holds it weakly: a bar outliving its
// window does nothing. Destroying a bar removes its tab first, so no tab ever names a freed bar.
// A system without a board gets a bar with an empty tab control, no pages and no tabs; its page
// calls do nothing. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>

#include "model/ZTSystemServices.h"
#include "ui/controlbar.h"
#endif

#include <QPointer>
#include <QWidget>

class ZTBoardPageBase;
class ZTDepthPageBase;
class ZTMainTabCtrl;
class ZTPrprtTabCtrl;
class ZTSystem;
class ZTSystemsPrprtBar;
class ZTTriggerPageBase;

namespace zt::gdi {
class ImageList;
}

inline constexpr zt::ui::ControlId kZTSystemsBarId{0xE810};
inline constexpr zt::ui::ControlId kZTSystemsTabId{5009};
inline constexpr zt::ui::ControlId kZTSystemPagesTabId{33024};
// Captions of the second and third page (string ids 33004 and 33005).
inline constexpr const char* kZTTextTriggerPage = "Trigger";
inline constexpr const char* kZTTextDepthPage = "Depth";

class ZTSystemPrprtBar : public IZTSystemPropertyBar {
public:
    explicit ZTSystemPrprtBar(ZTSystem* system);
    ~ZTSystemPrprtBar() override;
    ZTSystemPrprtBar(const ZTSystemPrprtBar&) = delete;
    ZTSystemPrprtBar& operator=(const ZTSystemPrprtBar&) = delete;

    // Makes the window (hidden) as a child of `parent`, with its tab control and, with a board, its
    // three pages from ZTGetSystemPageFactory(); sized to the largest page. False when the window
    // or a page cannot be made (the bar is then unusable and must be deleted).
    bool Create(QWidget* parent);

    ZTSystem* GetSystem() const { return system_; }
    // The window (null once its parent destroyed it) and its parts.
    QWidget* GetWindow() const;
    ZTPrprtTabCtrl* GetTabCtrl() const;
    ZTBoardPageBase* GetBoardPage() const;
    ZTTriggerPageBase* GetTriggerPage() const;
    ZTDepthPageBase* GetDepthPage() const;
    // The tab control's rectangle grown by 3 on every side.
    QSize calcFixedLayout() const;
    // The systems bar whose tab names this bar; its destructor removes that tab.
    void SetOwner(ZTSystemsPrprtBar* owner);

    // IZTSystemPropertyBar. UpdatePages refreshes depth, trigger and board page in that order.
    void UpdatePages() override;
    void TogglePowerOnControl() override;
    void ApplyTriggerTimeout() override;
    bool HasDepthPage() const override;
    void UpdateDepthControls() override;
    void RefillSampleRates() override;
    void SelectMode(uint32_t mode) override;
    void SetExtClockRate(int64_t rate) override;
    void SetPreTrigger(bool on) override;
    bool GetPreTriggerCheck(bool* checked) const override;
    bool IsPreTriggerOn() const override;
    void UpdateControls() override;
    void SetAdvancedTriggering(bool on) override;
    bool IsTriggerAdvanced() const override;

private:
    class Window;
    ZTSystem* system_;
    QPointer<Window> window_;
    QPointer<ZTPrprtTabCtrl> tabs_;
    QPointer<ZTTriggerPageBase> triggerPage_;
    QPointer<ZTBoardPageBase> boardPage_;
    QPointer<ZTDepthPageBase> depthPage_;
    QPointer<ZTSystemsPrprtBar> owner_;
};

class ZTSystemsPrprtBar : public zt::ui::ControlBar {
    Q_OBJECT
public:
    // images: the board icons of the tabs (not owned; may be null).
    ZTSystemsPrprtBar(zt::ui::MainFrame* main, const zt::gdi::ImageList* images);
    ~ZTSystemsPrprtBar() override;

    // A new system's bar with its tab appended and selected (the previous bar hidden); the tab
    // control grows to hold the largest bar. Null when the bar cannot be made.
    std::unique_ptr<ZTSystemPrprtBar> AddSystemBar(ZTSystem* system);
    // Selects the bar's tab when it has one and is not selected (as a user's choice would).
    void SelectSystemBar(IZTSystemPropertyBar* bar);
    // Deletes the bar's tabs and its window. Null: nothing.
    void RemoveSystemBar(IZTSystemPropertyBar* bar);
    // Deletes the bar's tabs only (a bar being destroyed calls this first).
    void RemoveTabs(const IZTSystemPropertyBar* bar);

    ZTMainTabCtrl* GetTabCtrl() const { return tabs_; }
    // The bar of tab `index`, null for a bad index.
    ZTSystemPrprtBar* GetSystemBar(int index) const;

    QSize calcFixedLayout() const override;

protected:
    void layoutContent() override;

private:
    void OnSelChanging();
    void OnSelChange();
    int FindTab(const IZTSystemPropertyBar* bar) const;

    ZTMainTabCtrl* tabs_ = nullptr;
};
