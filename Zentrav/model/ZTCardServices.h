#pragma once
// What the board object and its channels need of the displays, the application shell and the
// property panels: the Deep View notice, the synchronous messages to the main window, the
// deep-memory buffer size, the label font, and the pages that show a trigger or a channel.
//
// The shell installs its object with ZTSetCardServices; until then, and in tests that install
// nothing, the standard services answer with the application's defaults and reach no window.
#include <cstdint>

#include "model/ZTComboList.h"

class IZTSystemLink;
class ZTCard;

// Messages sent to the main window with the system as lParam.
inline constexpr uint32_t kZTMsgDeepViewSwitch = 0x8000 + 4; // enter or leave Deep View
inline constexpr uint32_t kZTMsgDeepViewRefit = 0x8000 + 5;   // re-fit the deep-view display

// Answer of a modal dialog that ended with OK.
inline constexpr int kZTDialogOk = 1;

class IZTCardServices {
public:
    virtual ~IZTCardServices() = default;
    // The Deep View notice ("Entering Deep View Mode" / "Leaving Deep View Mode") with the record
    // size and the limit, run modally. Answers kZTDialogOk on OK; then *showAgain tells whether
    // the "Do not show this dialog again during this session" box was left clear.
    virtual int RunDecimationInfoDialog(bool entering, int64_t recordSize, int64_t limit, bool* showAgain) = 0;
    // Sends a message to the main window and waits for its handler (SendMessage).
    virtual intptr_t SendMainWindowMessage(uint32_t message, IZTSystemLink* system) = 0;
    // The deep-memory buffer size in bytes (setting BufferSize).
    virtual int64_t GetDeepMemoryBufferSize() const = 0;
    // The application's label font; false when it has none.
    virtual bool GetLabelFont(ZTLabelFont* font) const = 0;
    // The pause between two looks at a capture that is asked to stop.
    virtual void Sleep(uint32_t ms) = 0;
    // The main frame's SuperRes switch for the card's system (ToggleSuperRes). Without a main
    // frame: the system's flag flips, and the card's factor drops to 1 when it goes off.
    virtual void ToggleSuperRes(ZTCard* card);
    // The main frame's SuperRes factor for the card's system (SetSuperResFactor), selected in the
    // tool bar's combo when asked. Without a main frame: the card's factor.
    virtual void SetSuperResFactor(ZTCard* card, uint32_t factor, bool selectInCombo);
    // The main frame fills its SuperRes list again (its choices depend on the record length).
    // Without a main frame: nothing.
    virtual void FillSuperResCombo(ZTCard*) {}
};

// The application's defaults without a main window: no notice is shown (it answers as if
// cancelled), messages reach nobody, the buffer size is the capture services' one.
class ZTCardServices : public IZTCardServices {
public:
    int RunDecimationInfoDialog(bool, int64_t, int64_t, bool*) override { return 2; }
    intptr_t SendMainWindowMessage(uint32_t, IZTSystemLink*) override { return 0; }
    int64_t GetDeepMemoryBufferSize() const override;
    bool GetLabelFont(ZTLabelFont*) const override { return false; }
    void Sleep(uint32_t ms) override;
};

// The services in force. Never null.
IZTCardServices& ZTGetCardServices();
// Installs the application's services (null restores the standard ones). The object must outlive
// every card.
void ZTSetCardServices(IZTCardServices* services);

// The source page of a trigger engine, registered with ZTTrigger::SetSourcePage while its window
// exists.
class IZTTriggerSourcePage {
public:
    virtual ~IZTTriggerSourcePage() = default;
    // Fills the page's source list again (ZTTrigger::FillSourceComboBox).
    virtual void UpdateSourceList() = 0;
    // Reads the trigger level into the page's slider and label again.
    virtual void UpdateLevel() = 0;
    // Reads the slope and the other controls into the page again.
    virtual void UpdateControls() {}
};

// A channel's property bar, owned by the channel once the system has created it.
class IZTChannelPropertyBar {
public:
    virtual ~IZTChannelPropertyBar() = default;
    // Repaints the scale and position labels of the display page in the channel's colour.
    virtual void UpdateColors() = 0;
    // The display page's position label reads the channel's trace on the active display again.
    virtual void UpdatePosition() {}
    // The display page's record controls, as the display's drawing finds the channel's records:
    // shown from two records on, and the record shown (from 1; 0 for all records).
    virtual void ShowRecordControls(bool /*show*/) {}
    virtual void SetRecordText(int /*record*/) {}
    // Checks (1) or clears (0) the parameters page's "Invert" box.
    virtual void SetInvertCheck(uint8_t state) = 0;
    // The parameters page reads the channel's input settings again (after a restore).
    virtual void RefreshInputPage() = 0;
    // The trace style page reads the channel's trace on the active display again.
    virtual void UpdateTraceStylesPage() {}
    // Every page of the bar reads again from the active view.
    virtual void UpdatePages() {}
};
