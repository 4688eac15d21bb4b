#pragma once
// The main frame's docking bar that is still in its first form. The "System Properties" and
// "Channel Properties" bars are the real ones (panels/ZTSystemPrprtBar.h,
// panels/ZTChannelPrprtBar.h), the Info View bar is ZTWatchBar.h.
//
// What it stands in for (it is not the bar it names):
// - ZTDisplaysPrprtBar: the displays bar with the time-base and display pages. An empty bar;
//   selecting a tab and the page commands (time-base steps) do nothing.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "model/ZTCardServices.h"
#include "model/ZTSystemServices.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTSystemPrprtBar.h"
#include "ui/controlbar.h"
#include "uicore/message.h"
#endif

class ZTSystem;

namespace zt::ui {
class View;
} // namespace zt::ui

// Bar ids (the systems bar's is kZTSystemsBarId, the channels bar's kZTChannelsBarId).
inline constexpr zt::ui::ControlId kZTDisplaysBarId{0xE811};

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
