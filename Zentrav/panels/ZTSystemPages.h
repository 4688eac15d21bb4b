#pragma once
// The three pages of a system's property bar as the bar and the model reach them, the factory the
// bar makes them with.
//
// Each page kind has one narrow interface (an abstract page class); the bar calls nothing else.
// The model reaches the pages only through IZTSystemPropertyBar (model/ZTSystemServices.h) and,
// for the trigger page, through IZTTriggerSourcePage, which the page registers with its trigger
// (ZTTrigger::SetSourcePage) while it exists.
//
// The factory answers an uncreated page; the bar creates it as a child of its tab control. A null
// answer or a page that cannot be created fails the bar. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/ZTCardServices.h"
#include "panels/ZTPropertyPage.h"
#endif

#include <QSize>

class ZTCard;
class ZTDepthPageBase;
class ZTTrigger;

// Template ids of the three pages (their help topics are 0x20000 + the id).
inline constexpr std::uint32_t kZTBoardPageTemplate = 214;
inline constexpr std::uint32_t kZTTriggerPageTemplate = 210;
inline constexpr std::uint32_t kZTDepthPageTemplate = 215;

// The board page (tab 0, captioned with the board's name).
class ZTBoardPageBase : public ZTPropertyPage {
    Q_OBJECT
public:
    using ZTPropertyPage::ZTPropertyPage;
    // Re-reads every control from the board's edited configuration.
    virtual void UpdateControls() = 0;
    // Selects the acquisition mode (the mode word) as a restore asks.
    virtual void SelectMode(std::uint16_t mode) = 0;
    // The external clock rate in Hz, as a restore asks.
    virtual void SetExtClockRate(std::int64_t rate) = 0;
    // Fills the sample-rate list again (the rates depend on the SuperRes factor).
    virtual void RefillSampleRates() = 0;
    // Shows or hides the power-on control.
    virtual void TogglePowerOnControl() = 0;
    // The Depth page of the same bar, which applies its edits after a rate or mode change (the
    // depth limits follow the rate and the mode). Not owned; may be null.
    virtual void SetDepthPage(ZTDepthPageBase*) {}
};

// The "Trigger" page (tab 1) of the board's first trigger engine.
class ZTTriggerPageBase : public ZTPropertyPage, public IZTTriggerSourcePage {
    Q_OBJECT
public:
    using ZTPropertyPage::ZTPropertyPage;
    // UpdateControls, UpdateLevel and UpdateSourceList come from IZTTriggerSourcePage.
    // True while the advanced trigger set-up is in force.
    virtual bool IsAdvancedMode() const = 0;
    // Shows the advanced set-up, as a restore asks when a later trigger has a source.
    virtual void SetAdvancedMode(bool on) = 0;
};

// The "Depth" page (tab 2).
class ZTDepthPageBase : public ZTPropertyPage {
    Q_OBJECT
public:
    using ZTPropertyPage::ZTPropertyPage;
    virtual void UpdateControls() = 0;
    // Writes the pre- and post-trigger depths and the total into the page again.
    virtual void UpdateDepthControls() = 0;
    // Sets the pre-trigger box and applies it, as a restore asks.
    virtual void SetPreTrigger(bool on) = 0;
    // Whether the pre-trigger box is enabled and checked.
    virtual bool IsPreTriggerOn() const = 0;
    // Applies the trigger time-out edit to the board.
    virtual void ApplyTimeout() = 0;
};

// Makes the pages of a board's bar. Unset members make the standard pages: ZTCardGeneralPrprtDlg,
// ZTTriggerSourcePrprtDlg and ZTTriggerDepthPrprtDlg.
struct ZTSystemPageFactory {
    std::function<ZTBoardPageBase*(ZTCard*)> board;
    std::function<ZTTriggerPageBase*(ZTTrigger*)> trigger;
    std::function<ZTDepthPageBase*(ZTCard*)> depth;
};
// The factory in force (never null); installing null restores the standard one. Not owned.
const ZTSystemPageFactory& ZTGetSystemPageFactory();
void ZTSetSystemPageFactory(const ZTSystemPageFactory* factory);

