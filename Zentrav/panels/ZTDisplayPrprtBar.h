#pragma once
// The "Display Properties" docking bar with one tab per open view, and the bar of one view with
// its pages (ZTDisplayPages.h).
//
// ZTDisplaysPrprtBar holds a ZTMainTabCtrl (id 33001, bottom tabs of 70 x 18). Each tab's item
// data is a view's ZTDisplayPrprtBar, whose window is a child of that tab control at (2, 2); only
// the tab last chosen shows its window. Choosing a tab brings its view forward: when the view is
// not the active one, msg::MdiActivate with its child frame's handle is posted to the main frame
// (a frame closed before the post is handled is dropped there).
//
// A view's tab is always found through its bar, never through a remembered position; the index a
// view stores is kept equal to its tab's position for the views that ask for it. A view without a
// tab changes nothing in the bar.
//
// ZTDisplayPrprtBar is owned by its view (as IZTDisplayBar for a time-domain view, IZTAxDisplayBar
// for a spectrum view). Its window is owned by the Qt parent chain, so the bar holds it weakly.
// Destroying a bar removes its tab first. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <functional>
#include <memory>

#include "model/ZTSystemServices.h"
#include "ui/controlbar.h"
#include "uicore/ids.h"
#include "views/ZTAxViewBars.h"
#endif

#include <QPointer>
#include <QWidget>

class ZTDisplayGeneralPrprtDlg;
class ZTDisplaySettingPrprtDlg;
class ZTDisplaysPrprtBar;
class ZTMainTabCtrl;
class ZTPrprtTabCtrl;
class ZTSpectrumViewPageBase;

namespace zt::gdi {
class ImageList;
}
namespace zt::ui {
class View;
}

inline constexpr zt::ui::ControlId kZTDisplaysBarId{0xE811};
inline constexpr zt::ui::ControlId kZTDisplaysTabId{33001};
inline constexpr zt::ui::ControlId kZTDisplayPagesTabId{33025};
// Captions of a time-domain view's pages (string ids 33165 and 33166).
inline constexpr const char* kZTTextGeneralPage = "General";
inline constexpr const char* kZTTextSettingsPage = "Settings";

class ZTDisplayPrprtBar : public IZTDisplayBar, public IZTAxDisplayBar {
public:
    explicit ZTDisplayPrprtBar(zt::ui::View* view);
    ~ZTDisplayPrprtBar() override;
    ZTDisplayPrprtBar(const ZTDisplayPrprtBar&) = delete;
    ZTDisplayPrprtBar& operator=(const ZTDisplayPrprtBar&) = delete;

    // Makes the window (hidden) as a child of `parent` with its tab control and pages: "General"
    // and "Settings" for a time-domain view, one "General" for a spectrum view. False when the
    // view is of another kind or a page cannot be made (the bar must then be deleted).
    bool Create(QWidget* parent);

    zt::ui::View* GetView() const { return view_; }
    QWidget* GetWindow() const;
    ZTPrprtTabCtrl* GetTabCtrl() const;
    ZTDisplayGeneralPrprtDlg* GetGeneralPage() const;
    ZTDisplaySettingPrprtDlg* GetSettingsPage() const;
    ZTSpectrumViewPageBase* GetSpectrumPage() const;
    void SetOwner(ZTDisplaysPrprtBar* owner);

    // IZTDisplayBar (UpdatePages is IZTAxDisplayBar's too).
    void UpdatePages() override;
    void UpdateTimeBase() override;
    void UpdateChannelList() override;
    void UpdateSettings() override;
    // IZTAxDisplayBar: the displays bar re-captions the tab.
    void UpdateTitle() override;

private:
    class Window;
    zt::ui::View* view_;
    QPointer<Window> window_;
    QPointer<ZTPrprtTabCtrl> tabs_;
    QPointer<ZTDisplayGeneralPrprtDlg> general_;
    QPointer<ZTDisplaySettingPrprtDlg> settings_;
    QPointer<ZTSpectrumViewPageBase> spectrum_;
    QPointer<ZTDisplaysPrprtBar> owner_;
};

class ZTDisplaysPrprtBar : public zt::ui::ControlBar {
    Q_OBJECT
public:
    // images: the tab icons (not owned; may be null).
    ZTDisplaysPrprtBar(zt::ui::MainFrame* main, const zt::gdi::ImageList* images);
    ~ZTDisplaysPrprtBar() override;

    // The view's bar with its tab appended and chosen; the tab control grows to hold the largest
    // bar. Null for a view that is neither a time-domain nor a spectrum view, or when the bar
    // cannot be made.
    std::unique_ptr<ZTDisplayPrprtBar> AddDisplayBar(zt::ui::View* view);
    // The view's tab goes, the views behind it are renumbered, its bar's window is destroyed and
    // the tab control shrinks to the largest remaining bar. A view without a tab: nothing.
    void RemoveDisplayBar(zt::ui::View* view);
    // Deletes the bar's tab only (a bar being destroyed calls this first).
    void RemoveTabs(const ZTDisplayPrprtBar* bar);
    // The view's tab caption from its name (a spectrum view: its short name), then the names in
    // the watch tree.
    void UpdateDisplayTitle(zt::ui::View* view);
    // The time-base text of the view's general page.
    void UpdateTimeBase(zt::ui::View* view);
    // Chooses tab `index` unless its bar is the one shown.
    void SelectDisplayTab(int index);
    // Chooses the view's tab, when it has one.
    void SelectViewTab(zt::ui::View* view);
    // A time-base step button (ztdisppage::kTimeBaseUp or kTimeBaseDown) of the view's general page.
    void SendTimeBasePageCommand(zt::ui::View* view, zt::ui::CommandId id);
    // Called after a tab was re-captioned (the main frame renames its watch-tree rows).
    void SetViewNamesChanged(std::function<void()> hook) { viewNamesChanged_ = std::move(hook); }

    ZTMainTabCtrl* GetTabCtrl() const { return tabs_; }
    // The bar of tab `index` (null for a bad index) and the tab of a view's bar (-1: none).
    ZTDisplayPrprtBar* GetDisplayBar(int index) const;
    int FindTab(const zt::ui::View* view) const;

    QSize calcFixedLayout() const override;

protected:
    void layoutContent() override;

private:
    void OnSelChanging();
    void OnSelChange();
    void Renumber();

    ZTMainTabCtrl* tabs_ = nullptr;
    // The bar whose window this class last showed (Qt moves the current tab by itself when a tab
    // is removed, so the current index does not say which window is up).
    const ZTDisplayPrprtBar* shown_ = nullptr;
    std::function<void()> viewNamesChanged_;
};
