#pragma once
// The main frame's property bars in their first form, and the pages a system and a channel get
// in them (the Info View bar is ZTWatchBar.h).
//
// What each one stands in for (none of them is the bar it names):
// - ZTSystemsPrprtBar: the systems bar with one tabbed page set per system. Here an empty bar with
//   its title; selecting a system's page does nothing.
// - ZTDisplaysPrprtBar: the displays bar with the time-base and display pages. An empty bar;
//   selecting a tab and the page commands (time-base steps) do nothing.
// - ZTChannelsPrprtBar: the channels bar with the pages of the listed channels. An empty bar;
//   following the active view, the page commands (vertical-scale steps) and removing a channel's
//   pages do nothing.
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
class View;
} // namespace zt::ui

// Bar ids.
inline constexpr zt::ui::ControlId kZTSystemsBarId{0xE810};
inline constexpr zt::ui::ControlId kZTDisplaysBarId{0xE811};
inline constexpr zt::ui::ControlId kZTChannelsBarId{0xE812};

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
