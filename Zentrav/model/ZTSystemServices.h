#pragma once
// What a system document needs of the application shell, the main frame and the property
// panels: the next free board, the sample-memory budget, the system's page in the systems bar,
// the channel pages in the channels bar, the watch bar, the main frame's full-screen flag and the
// property bars shown for a view.
//
// The shell installs its object with ZTSetSystemServices; tests install a recording double. Until
// one is installed the standard services stand in for a program without main window: no board is
// free, the budget is the capture services' deep-memory size, and the system and channel pages
// are plain objects with no window behind them.
//
// The restore calls stand in for the restore dialogs and the partial-load dialog until the shell
// supplies them: progress is dropped, every restore error goes to the debug sink and answers 2
// (this key's default), and a partial load is cancelled.
#include <cstdint>
#include <memory>
#include <string>

#include "model/ZTCardServices.h"

class ZTCard;
class ZTChannel;
class ZTCompositeSettingValue;
class ZTSystem;
namespace zt::ui {
class View;
}

// The part of a signal file the partial-load choice keeps.
struct ZTPartialLoadSelection {
    int32_t firstRecord = 0;
    int32_t recordCount = 0;
    int64_t preTrigger = 0;
    int64_t postTrigger = 0;
};

// The system's page in the systems bar, owned by the system.
class IZTSystemPropertyBar {
public:
    virtual ~IZTSystemPropertyBar() = default;
    // Refreshes every page of the system's bar.
    virtual void UpdatePages() = 0;
    // Shows or hides the power-on control of the board page.
    virtual void TogglePowerOnControl() = 0;

    // The calls below reach single pages; a bar without those pages (no board, no window) does
    // nothing and answers false.
    // The Depth page applies its trigger time-out edit to the board.
    virtual void ApplyTriggerTimeout() {}
    // Whether the bar has a Depth page (boards do).
    virtual bool HasDepthPage() const { return false; }
    // The Depth page re-reads the pre- and post-trigger depths.
    virtual void UpdateDepthControls() {}
    // The board page fills its sample-rate list again.
    virtual void RefillSampleRates() {}
    // The board page selects the acquisition mode (mode word) and the external clock rate (Hz).
    virtual void SelectMode(uint16_t) {}
    virtual void SetExtClockRate(int64_t) {}
    // The Depth page's pre-trigger box: set and applied, and read back (enabled and checked).
    virtual void SetPreTrigger(bool) {}
    virtual bool IsPreTriggerOn() const { return false; }
    // Whether the first trigger page is in its advanced mode.
    virtual bool IsTriggerAdvanced() const { return false; }
};

class IZTSystemServices {
public:
    virtual ~IZTSystemServices() = default;
    // The next board not yet taken by a system; null when every board is taken.
    virtual ZTCard* GetNextFreeCard() = 0;
    // Bytes of samples the application lets one file channel hold.
    virtual int64_t GetSampleMemoryBudget() const = 0;
    // The system's page in the systems bar; null when it cannot be made.
    virtual std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem* system) = 0;
    // A channel's page in the channels bar; null when it cannot be made.
    virtual std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel* channel) = 0;
    virtual void RemoveChannelBar(ZTChannel* channel) = 0;
    // The channels bar follows the view (its channels become the listed ones).
    virtual void SetActiveView(zt::ui::View* view, bool activate) = 0;
    // The main frame shows the property bars that belong to the view.
    virtual void SelectPropertyBarsForView(zt::ui::View* view) = 0;
    // The watch bar forgets the channel's entries.
    virtual void RemoveWatchedChannel(ZTChannel* channel) = 0;
    // The main frame's full-screen flag.
    virtual bool IsFullScreen() const = 0;

    // ---- setup restore ----
    // The restore's progress line.
    virtual void SetRestoreProgressText(const std::string& text);
    // A stored value that cannot be restored: the operator's choice, 2 this key's default, 1 the
    // defaults of the whole object, 3 stop and restore all defaults, 4 stop and choose another
    // configuration. `node` places the message in the restore log.
    virtual int HandleRestoreError(const std::string& message, const ZTCompositeSettingValue* node);
    // A signal file of `records` records with `preTrigger` and `postTrigger` samples each is too
    // large for the sample-memory budget: the part to load, or false for Cancel.
    virtual bool RunPartialLoad(int32_t records, int64_t preTrigger, int64_t postTrigger,
                                ZTPartialLoadSelection* selection);
    // A display's title changed; the displays bar names its tab after it. Standard: nothing.
    virtual void UpdateDisplayTitle(zt::ui::View*) {}
};

// A program without main window: see the file comment.
class ZTSystemServices : public IZTSystemServices {
public:
    ZTCard* GetNextFreeCard() override { return nullptr; }
    int64_t GetSampleMemoryBudget() const override;
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem* system) override;
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel* channel) override;
    void RemoveChannelBar(ZTChannel*) override {}
    void SetActiveView(zt::ui::View*, bool) override {}
    void SelectPropertyBarsForView(zt::ui::View*) override {}
    void RemoveWatchedChannel(ZTChannel*) override {}
    bool IsFullScreen() const override { return false; }
};

// The services in force. Never null.
IZTSystemServices& ZTGetSystemServices();
// Installs the application's services (null restores the standard ones). The object must outlive
// every system.
void ZTSetSystemServices(IZTSystemServices* services);
