#pragma once
// The main frame's docking bars that are still in their first form, and the page a channel gets
// in them. The "System Properties" bar is the real one (panels/ZTSystemPrprtBar.h).
//
// What each one stands in for (none of them is the bar it names):
// - ZTDisplaysPrprtBar: the displays bar with the time-base and display pages. An empty bar;
//   selecting a tab and the page commands (time-base steps) do nothing.
// - ZTChannelsPrprtBar: the channels bar with the pages of the listed channels. An empty bar;
//   following the active view, the page commands (vertical-scale steps) and removing a channel's
//   pages do nothing.
// - ZTWatchControlBar: the Info View bar with its tree of measured parameters. An empty tree that
//   accepts the rebuild (33117) and new-parameter (33019) commands and the item-toggled message.
// - ZTChannelPageStandIn: a channel's pages. It exists (a channel without it is refused) and its
//   refresh calls do nothing.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTCardServices.h"
#include "model/ZTSystemServices.h"
#include "panels/ZTSystemPrprtBar.h"
#include "ui/controlbar.h"
#include "uicore/message.h"
#endif

class ZTSystem;

namespace zt::ui {
class TreeCtrl;
class View;
} // namespace zt::ui

// Bar ids (the Info View's is its command-resource id; the systems bar's is kZTSystemsBarId).
inline constexpr zt::ui::ControlId kZTDisplaysBarId{0xE811};
inline constexpr zt::ui::ControlId kZTChannelsBarId{0xE812};
inline constexpr zt::ui::ControlId kZTWatchBarId{33018};
inline constexpr zt::ui::CommandId kZTCmdRebuildWatchTree{33117};

class ZTChannelPageStandIn : public IZTChannelPropertyBar {
public:
    void UpdateColors() override {}
    void SetInvertCheck(uint8_t) override {}
    void RefreshInputPage() override {}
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
};

class ZTChannelsPrprtBar : public zt::ui::ControlBar {
    Q_OBJECT
public:
    explicit ZTChannelsPrprtBar(zt::ui::MainFrame* main);
    void SetActiveView(zt::ui::View*, bool) {}
    void RemoveChannelBar(ZTChannel*) {}
    // A command to the display page of the multi-channel bar, when that page exists.
    void SendDisplayPageCommand(zt::ui::CommandId) {}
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
