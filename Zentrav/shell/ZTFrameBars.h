#pragma once
// The main frame's docking bars that are still in their first form, and the page a channel gets
// in them. The "System Properties" bar is the real one (panels/ZTSystemPrprtBar.h), the Info View
// bar is ZTWatchBar.h.
//
// What each one stands in for (none of them is the bar it names):
// - ZTDisplaysPrprtBar: the displays bar with the time-base and display pages. An empty bar;
//   selecting a tab and the page commands (time-base steps) do nothing.
// - ZTChannelsPrprtBar: the channels bar with the pages of the listed channels. An empty bar;
//   following the active view, the page commands (vertical-scale steps) and removing a channel's
//   pages do nothing.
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
class View;
} // namespace zt::ui

// Bar ids (the systems bar's is kZTSystemsBarId).
inline constexpr zt::ui::ControlId kZTDisplaysBarId{0xE811};
inline constexpr zt::ui::ControlId kZTChannelsBarId{0xE812};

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
    // Stand-in until the channel property bars land: the multi-channel bar would read its
    // channels again after a display command; there is no such bar yet.
    void RefreshCompositeBar() {}
};
