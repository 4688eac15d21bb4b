#pragma once
// The main frame's four docking bars in their first form, and the pages a system and a channel
// get in them.
//
// What each one stands in for (none of them is the bar it names):
// - ZTSystemsPrprtBar: the systems bar with one tabbed page set per system. Here an empty bar with
//   its title; selecting a system's page does nothing.
// - ZTDisplaysPrprtBar: the displays bar with the time-base and display pages. An empty bar;
//   selecting a tab and the page commands (time-base steps) do nothing.
// - ZTChannelsPrprtBar: the channels bar with the pages of the listed channels. An empty bar;
//   following the active view, the page commands (vertical-scale steps) and removing a channel's
//   pages do nothing.
// - ZTWatchControlBar: the Info View bar with its tree of measured parameters. An empty tree that
//   accepts the rebuild (33117) and new-parameter (33019) commands and the item-toggled message.
// - ZTSystemPagesStandIn / ZTChannelPageStandIn: a system's and a channel's pages. They exist (a
//   system or channel without them is refused) and their refresh calls do nothing.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTCardServices.h"
#include "model/ZTSystemServices.h"
#include "ui/controlbar.h"
#include "uicore/message.h"
#endif

class ZTSystem;

namespace zt::ui {
class TreeCtrl;
class View;
} // namespace zt::ui

// Bar ids (the Info View's is its command-resource id).
inline constexpr zt::ui::ControlId kZTSystemsBarId{0xE810};
inline constexpr zt::ui::ControlId kZTDisplaysBarId{0xE811};
inline constexpr zt::ui::ControlId kZTChannelsBarId{0xE812};
inline constexpr zt::ui::ControlId kZTWatchBarId{33018};
inline constexpr zt::ui::CommandId kZTCmdRebuildWatchTree{33117};

// A system's pages as the main frame uses them.
class IZTSystemPages : public IZTSystemPropertyBar {
public:
    // Whether the system's bar has a Depth page (boards do).
    virtual bool HasDepthPage() const = 0;
    // Refills the board page's sample-rate list.
    virtual void FillSampleRateCombo() = 0;
};

class ZTSystemPagesStandIn : public IZTSystemPages {
public:
    explicit ZTSystemPagesStandIn(ZTSystem* system) : system_(system) {}
    void UpdatePages() override {}
    void TogglePowerOnControl() override {}
    // A system with a board has its Depth page.
    bool HasDepthPage() const override;
    void FillSampleRateCombo() override {}
    // Stand-in until the board's general and depth pages and the trigger pages land: the restore's
    // page calls do nothing and there is no pre-trigger box to read.
    void UpdateDepthControls() override {}

private:
    ZTSystem* system_;
};

class ZTChannelPageStandIn : public IZTChannelPropertyBar {
public:
    void UpdateColors() override {}
    void SetInvertCheck(uint8_t) override {}
    void RefreshInputPage() override {}
};

class ZTSystemsPrprtBar : public zt::ui::ControlBar {
    Q_OBJECT
public:
    explicit ZTSystemsPrprtBar(zt::ui::MainFrame* main);
    void SelectSystemBar(IZTSystemPropertyBar*) {}
};

class ZTDisplaysPrprtBar : public zt::ui::ControlBar {
    Q_OBJECT
public:
    explicit ZTDisplaysPrprtBar(zt::ui::MainFrame* main);
    void SelectDisplayTab(int) {}
    // A command to the time-base page of the display's pages.
    void SendTimeBasePageCommand(zt::ui::View*, zt::ui::CommandId) {}
    // Stand-in for the displays bar's tab naming: the bar has no display tabs yet, so a display's
    // new title has nothing to rename.
    void UpdateDisplayTitle(zt::ui::View*) {}
    // Stand-in until the display property pages land: the general page's time-base text would
    // be refreshed from the view; there is no page to refresh yet.
    void UpdateTimeBase(zt::ui::View*) {}
};

class ZTChannelsPrprtBar : public zt::ui::ControlBar {
    Q_OBJECT
public:
    explicit ZTChannelsPrprtBar(zt::ui::MainFrame* main);
    void SetActiveView(zt::ui::View*, bool) {}
    void RemoveChannelBar(ZTChannel*) {}
    // A command to the display page of the multi-channel bar, when that page exists.
    void SendDisplayPageCommand(zt::ui::CommandId) {}
    // Stand-in until the channel property bars land: the bar of a channel whose zero line was
    // grabbed would be brought forward; there are no channel bars to select yet.
    void SelectChannelBar(ZTChannel*) {}
};

class ZTWatchControlBar : public zt::ui::ControlBar, public zt::ui::MessageTarget {
    Q_OBJECT
public:
    explicit ZTWatchControlBar(zt::ui::MainFrame* main);
    ~ZTWatchControlBar() override;

    zt::ui::TreeCtrl* GetTree() const { return tree_; }
    // Rows of the tree: the frame hides the bar for full screen only while it has none.
    int GetTreeRowCount() const;
    // Has the tree painted again.
    void RedrawTree();
    void RemoveWatchedChannel(ZTChannel*) {}

    std::intptr_t onMessage(const zt::ui::Message& m) override;

private:
    zt::ui::TreeCtrl* tree_;
};
