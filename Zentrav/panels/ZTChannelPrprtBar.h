#pragma once
// The "Channel Properties" docking bar and the bars inside it.
//
// ZTChannelsPrprtBar holds a ZTMainTabCtrl (id 33000, tabs at the bottom) whose tabs follow the
// active view (SetActiveView): one tab per shown trace of a time-domain display, holding that
// channel's ZTChannelPrprtBar, plus " All " in front holding the ZTCompositeChannelPrprtBar; on a
// spectrum view one tab per shown spectrum trace and no " All ".
//
// Every channel and every spectrum trace owns one ZTChannelPrprtBar for its whole life (the
// channel as its IZTChannelPropertyBar, the trace as its IZTAxChannelBar); the channels bar only
// decides which bars are tabs. A bar's window lives in the channels bar's tab control and is held
// weakly; a bar that is destroyed removes its own tab first and re-selects, so no tab ever names a
// freed bar. The multi-channel bar is made with the first channel bar and goes with the channels
// bar.
//
// The page chosen last in one bar (counted as "first page" 0, "Trace" 1, "Drawing" 2, whatever
// tabs a bar has) is chosen again when another bar's tab is selected, while the application's
// smart-tab option is on. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>
#include <string>

#include "model/ZTCardServices.h"
#include "ui/controlbar.h"
#include "uicore/ids.h"
#include "views/ZTAxViewBars.h"
#endif

#include <QPointer>
#include <QWidget>

class CAxTrace;
class ZTChannel;
class ZTChannelDisplayPageBase;
class ZTChannelInputPageBase;
class ZTChannelSourcePageBase;
class ZTChannelsPrprtBar;
class ZTCompositeDisplayPageBase;
class ZTFFTTracePageBase;
class ZTMainTabCtrl;
class ZTPrprtTabCtrl;
class ZTTraceStylesPrprtDlg;

namespace zt::gdi {
class ImageList;
}
namespace zt::ui {
class Dialog;
class View;
}

inline constexpr zt::ui::ControlId kZTChannelsBarId{0xE812};
inline constexpr zt::ui::ControlId kZTChannelsTabId{33000};
inline constexpr zt::ui::ControlId kZTChannelPagesTabId{33024};
// Tab images of the channels bar: " All " and a spectrum trace (a channel's is its object kind).
inline constexpr int kZTAllTabImage = 6;
inline constexpr int kZTSpectrumTabImage = 20;
// Captions of the tabs, from the program's string table.
inline constexpr zt::ui::StringId kZTStrAllTab{32951};         // " All "
inline constexpr zt::ui::StringId kZTStrInputPage{33162};      // "KY Input"
inline constexpr zt::ui::StringId kZTStrTracePage{33163};      // "Trace"
inline constexpr zt::ui::StringId kZTStrDrawingPage{33164};    // "Drawing"
inline constexpr zt::ui::StringId kZTStrAveragingPage{33167};  // "Averaging"
inline constexpr zt::ui::StringId kZTStrSubChannelPage{33168}; // "SubChannel"
// The caption's text; enters the captions into the string table on first use.
std::string ZTChannelBarCaption(zt::ui::StringId id);

// What the channels bar keeps of each bar it shows under a tab.
class ZTChannelBarBase {
public:
    virtual ~ZTChannelBarBase() = default;
    // The bar's window; null once its parent destroyed it.
    virtual QWidget* GetWindow() const = 0;
    // Selects the page of the shared last page index, when the bar has it.
    virtual void SelectSharedPage(int index) = 0;
};

class ZTChannelPrprtBar : public ZTChannelBarBase, public IZTChannelPropertyBar, public IZTAxChannelBar {
public:
    explicit ZTChannelPrprtBar(ZTChannelsPrprtBar* owner);
    ~ZTChannelPrprtBar() override;
    ZTChannelPrprtBar(const ZTChannelPrprtBar&) = delete;
    ZTChannelPrprtBar& operator=(const ZTChannelPrprtBar&) = delete;

    // Makes the hidden window in `parent` with the pages of the channel's kind (or the spectrum
    // trace's page); "Trace" is selected. False when the window or a page cannot be made.
    bool Create(QWidget* parent, ZTChannel* channel);
    bool Create(QWidget* parent, CAxTrace* trace);

    ZTChannel* GetChannel() const { return channel_; }
    CAxTrace* GetSpectrumTrace() const { return trace_; }
    // The channels bar the bar is a tab of; null once it went.
    ZTChannelsPrprtBar* GetOwner() const { return owner_.data(); }
    QWidget* GetWindow() const override;
    ZTPrprtTabCtrl* GetTabCtrl() const;
    // The page of tab `index`; null for a bad index.
    zt::ui::Dialog* GetPage(int index) const;
    ZTChannelInputPageBase* GetInputPage() const;
    ZTChannelDisplayPageBase* GetDisplayPage() const;
    ZTTraceStylesPrprtDlg* GetTraceStylesPage() const;
    ZTChannelSourcePageBase* GetSourcePage() const; // "Averaging" or "SubChannel"
    ZTFFTTracePageBase* GetSpectrumPage() const;
    // Whether the bar has a page in front of "Trace" (input, averaging or sub-range).
    bool HasFirstPage() const;
    QSize calcFixedLayout() const;

    // Every page re-reads from the active view, or from `view`.
    void UpdatePages() override;
    void UpdatePagesFromView(zt::ui::View* view);
    void SelectSharedPage(int index) override;

    // IZTChannelPropertyBar
    void UpdateColors() override;
    void UpdatePosition() override;
    void ShowRecordControls(bool show) override;
    void SetRecordText(int record) override;
    void SetInvertCheck(std::uint8_t state) override;
    void RefreshInputPage() override;
    void UpdateTraceStylesPage() override;
    // IZTAxChannelBar
    void Invalidate() override;
    IZTAxTracePage* GetTracePage() override;

private:
    class Window;
    bool Build(QWidget* parent);
    void OnSelChange();

    QPointer<ZTChannelsPrprtBar> owner_;
    ZTChannel* channel_ = nullptr;
    CAxTrace* trace_ = nullptr;
    QPointer<Window> window_;
    QPointer<ZTPrprtTabCtrl> tabs_;
    QPointer<ZTChannelInputPageBase> inputPage_;
    QPointer<ZTChannelDisplayPageBase> displayPage_;
    QPointer<ZTTraceStylesPrprtDlg> stylesPage_;
    QPointer<ZTChannelSourcePageBase> sourcePage_;
    QPointer<ZTFFTTracePageBase> spectrumPage_;
};

// " All ": pages that act on every shown trace of the active display.
class ZTCompositeChannelPrprtBar : public ZTChannelBarBase {
public:
    explicit ZTCompositeChannelPrprtBar(ZTChannelsPrprtBar* owner);
    ~ZTCompositeChannelPrprtBar() override;

    bool Create(QWidget* parent);
    QWidget* GetWindow() const override;
    ZTPrprtTabCtrl* GetTabCtrl() const;
    ZTChannelInputPageBase* GetInputPage() const;
    ZTCompositeDisplayPageBase* GetDisplayPage() const;

    // which 0: the input page's tab goes in front; 1: the display page's tab at the end.
    void ShowPage(int which);
    void RemoveInputPage();
    // Sends the selected page kZTRefreshPageMsg (wParam 1).
    void RefreshCurrentPage();
    // Selects a tab by index.
    void SelectPage(int index);
    // The shared index counts "KY Input" 0 and "Trace" 1, wherever their tabs are.
    void SelectSharedPage(int index) override;
    void SetView(zt::ui::View* view);

private:
    class Window;
    int TabOf(const QWidget* page) const;
    void OnSelChange();

    QPointer<ZTChannelsPrprtBar> owner_;
    QPointer<Window> window_;
    QPointer<ZTPrprtTabCtrl> tabs_;
    QPointer<ZTChannelInputPageBase> inputPage_;
    QPointer<ZTCompositeDisplayPageBase> displayPage_;
};

class ZTChannelsPrprtBar : public zt::ui::ControlBar {
    Q_OBJECT
public:
    // images: the board and channel icons of the tabs (not owned; may be null).
    ZTChannelsPrprtBar(zt::ui::MainFrame* main, const zt::gdi::ImageList* images);
    ~ZTChannelsPrprtBar() override;

    // Re-syncs the tabs with the view's shown traces; with the same view and no force nothing
    // happens and the selected tab index is returned.
    int SetActiveView(zt::ui::View* view, bool force);
    // The bar of a channel or a spectrum trace (not yet a tab); null when it cannot be made.
    std::unique_ptr<ZTChannelPrprtBar> CreateChannelBar(ZTChannel* channel);
    std::unique_ptr<ZTChannelPrprtBar> CreateChannelBar(CAxTrace* trace);
    // A bar that is a tab is deleted through its owner (the channel's field is cleared); one that
    // is not is left to its owner. Tab 0 is selected again in both cases.
    void RemoveChannelBar(ZTChannel* channel);
    void RemoveChannelBar(IZTAxChannelBar* bar);
    // Selects the tab of the channel's bar, when it has one that is not selected.
    void SelectChannelBar(ZTChannel* channel);
    // The multi-channel bar re-reads its page, when its tab is the selected one.
    void RefreshCompositeBar();
    void SetCompositeView(zt::ui::View* view);
    ZTCompositeDisplayPageBase* GetCompositeDisplayPage() const;
    ZTCompositeChannelPrprtBar* GetCompositeBar() const { return composite_.get(); }
    void EnableCompositeRangeCombo();
    // A command (1178, 1179) to the multi-channel display page, when it exists.
    void SendDisplayPageCommand(zt::ui::CommandId id);
    void SetLastPageIndex(int index) { lastPageIndex_ = index; }
    int GetLastPageIndex() const { return lastPageIndex_; }

    ZTMainTabCtrl* GetTabCtrl() const { return tabs_; }
    // The bar under tab `index`; null for a bad index.
    ZTChannelBarBase* GetTabBar(int index) const;
    QSize calcFixedLayout() const override;

    // A bar being destroyed takes its tab away.
    void OnBarDestroyed(const ZTChannelBarBase* bar);

protected:
    void layoutContent() override;

private:
    bool EnsureCompositeBar();
    int FindTab(const ZTChannelBarBase* bar) const;
    void GrowFor(QWidget* window, int at);
    void ReselectFirst();
    void OnSelChanging();
    void OnSelChange();

    int lastPageIndex_ = 1;
    ZTMainTabCtrl* tabs_ = nullptr;
    zt::ui::View* currentView_ = nullptr;
    std::unique_ptr<ZTCompositeChannelPrprtBar> composite_;
};
