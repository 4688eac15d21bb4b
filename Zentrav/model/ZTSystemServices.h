#pragma once
// What a system document needs of the application shell, the main frame and the property
// panels: the next free board, the sample-memory budget, the system's page in the systems bar,
// the channel pages in the channels bar, the watch bar, the main frame's full-screen flag and the
// property bars shown for a view.
//
// The shell installs its object with ZTSetSystemServices; tests install a recording double. Until
// one is installed the standard services serve a program without main window: no board is
// free, the budget is the capture services' deep-memory size, and the system and channel pages
// are plain objects with no window behind them.
//
// Without the shell's restore dialogs the standard restore calls drop the progress, and every
// restore error goes to the debug sink and answers 2 (this key's default).
//
// The save, open and partial-load dialogs are the shell's: without a main window there is nobody
// to ask, so a save and a load are cancelled, and the New dialog creates nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// What Save Channel asks the save dialog: where it starts and what the channel can be saved as.
struct ZTSaveSignalRequest {
    std::string folder;
    ZTSystem* system = nullptr;
    ZTChannel* channel = nullptr;
    bool deepMemory = false; // no waveform-parameter file
    bool decimated = false;  // neither ASCII nor waveform-parameter file
};

// The save dialog's answer.
struct ZTSaveSignalChoice {
    // The save dialog's type ids.
    enum class Type { Ascii = 1, Signal = 2, Parameters = 3 };
    std::string path;
    Type type = Type::Signal;
    ZTChannel* channel = nullptr; // null: the system's selected channel
    bool all = false;             // every active channel with data
    short format = 0;             // ASCII sample format (ZTChannel::kAsciiVolts ...)
    bool timeColumn = true;
    bool splitRecords = false;    // one file per record
    bool saveWfp = false;
    bool wfpOnly = false;
    std::string comment;
};

// What a signal file offers to load within the sample-memory budget.
enum class ZTSignalFilePart {
    Load,          // the whole file, or the part the operator chose
    Cancelled,     // too large, and the operator cancelled the partial load
    NotSignalFile, // missing, unreadable or no signal file
};
// Probes the file's header; a file over the budget asks the partial-load dialog. `part` is what to
// load on Load.
ZTSignalFilePart ZTChooseSignalFilePart(const std::string& path, ZTPartialLoadSelection* part);

// The system's page in the systems bar, owned by the system.
class IZTSystemPropertyBar {
public:
    virtual ~IZTSystemPropertyBar() = default;
    // Refreshes every page of the system's bar.
    virtual void UpdatePages() = 0;
    // Shows or hides the power-on control of the board page.
    virtual void TogglePowerOnControl() = 0;

    // ---- what a restore and the main frame tell single pages; a bar without those pages (no
    // board, no window) does nothing and answers false ----
    // The board page selects the acquisition mode mode & 0x80F and runs its mode change.
    virtual void SelectMode(uint32_t) {}
    // The board page keeps the external clock rate and shows it in hertz.
    virtual void SetExtClockRate(int64_t) {}
    // The board page fills its sample-rate list again (the rates depend on the SuperRes factor).
    virtual void RefillSampleRates() {}
    // Whether the bar has a Depth page (boards do).
    virtual bool HasDepthPage() const { return false; }
    // The depth page sets its pre-trigger box and runs its click handler.
    virtual void SetPreTrigger(bool) {}
    // The depth page's pre-trigger box (control 1200), enabled and checked: false when there is no
    // page to ask.
    virtual bool GetPreTriggerCheck(bool*) const { return false; }
    virtual bool IsPreTriggerOn() const { return false; }
    // The depth page writes the board's pre- and post-trigger sizes and maximum depth again.
    virtual void UpdateDepthControls() {}
    // The depth page reads every control again from the board.
    virtual void UpdateControls() {}
    // The depth page applies its time-out edit to the board ("Infinite" gives -1).
    virtual void ApplyTriggerTimeout() {}
    // The first trigger's source page shows advanced triggering when any later trigger has a source.
    virtual void SetAdvancedTriggering(bool) {}
    // Whether the first trigger page is in its advanced mode.
    virtual bool IsTriggerAdvanced() const { return false; }
};

// A time-domain view's tab in the displays bar with its "General" and "Settings" pages; owned by
// the view. Destroying it removes the tab.
class IZTDisplayBar {
public:
    virtual ~IZTDisplayBar() = default;
    // Both pages read the view again.
    virtual void UpdatePages() = 0;
    // The general page's time-base text and colours.
    virtual void UpdateTimeBase() = 0;
    // The general page's channel list is filled again from the view's traces.
    virtual void UpdateChannelList() = 0;
    // The settings page reads the view again.
    virtual void UpdateSettings() = 0;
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
    // The channels bar follows the view (its channels become the listed ones); without force the
    // view that is already followed changes nothing.
    virtual void SetActiveView(zt::ui::View* view, bool force) = 0;
    // The main frame shows the property bars that belong to the view.
    virtual void SelectPropertyBarsForView(zt::ui::View* view) = 0;
    // The channels property bar shows the channel's bar (a zero line was grabbed on a display).
    virtual void SelectChannelBar(ZTChannel*) {}
    // The multi-channel bar reads its channels again (records, input settings). Standard: nothing.
    virtual void RefreshCompositeBar() {}
    // The displays property bar refreshes its time-base text from the view.
    virtual void UpdateTimeBasePage(zt::ui::View*) {}
    // The view's tab in the displays bar, appended (the view keeps it); null when it cannot be
    // made or there is no such bar. Standard: null.
    virtual std::unique_ptr<IZTDisplayBar> AddDisplayBar(zt::ui::View*) { return nullptr; }
    // The view's tab goes and the tabs behind it are renumbered. Standard: nothing.
    virtual void RemoveDisplayBar(zt::ui::View*) {}
    // The watch bar forgets the channel's entries.
    virtual void RemoveWatchedChannel(ZTChannel* channel) = 0;
    // A display goes: the watch bar forgets its entries. Standard: nothing.
    virtual void RemoveWatchedView(zt::ui::View*) {}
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
    // large for the sample-memory budget: the part to load, or false for Cancel (standard: Cancel).
    virtual bool RunPartialLoad(int32_t records, int64_t preTrigger, int64_t postTrigger,
                                ZTPartialLoadSelection* selection);

    // ---- channel files ----
    // The save dialog of Save Channel; false for Cancel (standard: Cancel).
    virtual bool RunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice* choice);
    // The open dialog of Load Channel (several files): full paths, empty for Cancel (standard).
    virtual std::vector<std::string> RunOpenSignalDialog(const std::string& folder);
    // The New dialog with these channel kinds and panes; false when it did not create a channel.
    virtual bool RunNewChannelDialog(uint32_t channelKinds, uint32_t paneSet);
    // The folders the save and open dialogs start in when the system has none yet.
    virtual std::string GetDefaultSavePath() const { return {}; }
    virtual std::string GetDefaultLoadPath() const { return {}; }

    // A display's title changed; the displays bar names its tab after it. Standard: nothing.
    virtual void UpdateDisplayTitle(zt::ui::View*) {}
    // The application's auto-save folder setting, the default target of auto-save. Standard: the
    // program's default, ".\\Autosave".
    virtual std::string GetAutoSaveFolder() const;
    // ---- system settings and the Deep View switch; standard: a program without windows ----
    // Declares the display and spectrum-view slots of a system node (the views' own templates).
    virtual void DeclareViewSettings(ZTCompositeSettingValue*) {}
    // How many display and spectrum-view nodes a restored system node holds.
    virtual int GetStoredDisplayCount(ZTCompositeSettingValue*) { return 0; }
    virtual int GetStoredSpectrumViewCount(ZTCompositeSettingValue*) { return 0; }
    // Makes the system of that board the active one; false when no system shows the board.
    virtual bool ActivateSystemByCardName(const std::string&) { return true; }
    // Window > New Display (57648) to the main frame, for the active system.
    virtual void NewDisplay() {}
    // A new spectrum view for the system of that board.
    virtual void NewSpectrumView(const std::string&) {}
    // A new spectrum view on the system (a child of it activated first), tiled beside the others;
    // null when none was made.
    virtual zt::ui::View* NewSpectrumViewFor(ZTSystem*) { return nullptr; }
    // Asks the view's frame to close (it may refuse).
    virtual void CloseViewFrame(zt::ui::View*) {}
    virtual void RebuildWatchTree() {}
    // A new frame for the system from the decimated-display template (else the full display's),
    // next to the active child frame, initially updated; its view, or null when none was made.
    virtual zt::ui::View* OpenSwitchFrame(ZTSystem*, bool) { return nullptr; }
    // Saves the whole configuration as the last one.
    virtual void SaveLastConfiguration() {}
    // The option "Restore last configuration when leaving Decimation mode".
    virtual bool GetRestoreFromDeep() const { return false; }
    // Whether the program is still starting up.
    virtual bool IsStarting() const { return false; }
    // The auto-save settings dialog, modal, for the system. Standard (no main window): a line
    // in the debug sink.
    virtual void RunAutoSaveDialog(ZTSystem* system);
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
