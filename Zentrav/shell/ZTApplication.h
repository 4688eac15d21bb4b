#pragma once
// The program's application object: it loads the driver, reads the command line, keeps one
// instance, opens every board, makes one system document per board, starts continuous capture and
// shuts down in order. It owns what lives as long as the process (the boards and the process-wide
// services in ZTAppServices, the image lists, the templates, the data-object library's global
// object, the single-instance lock) and serves the system documents' requests of the shell.
#ifndef Q_MOC_RUN
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/ZTCommandLineInfo.h"
#include "model/ZTSystemServices.h"
#include "shell/ZTAppServices.h"
#include "shell/ZTRestoreDialogs.h"
#include "shell/ZTSingleInstance.h"
#include "shell/ZTStartupEnvironment.h"
#include "ui/application.h"
#include "ui/imagelist.h"
#include "win/registry.h"
#endif

struct IGlobal;
class QTimer;
class IZTViewServices;
class CClosingDlg;
class ZTDisplay;
class ZTMainFrame;
class ZTSplashWnd;
class ZTSendToItem;
class ZTSystem;
class ZTCompositeSettingValue;
class ZTPersistentSettingStorage;
class ZTSetupConfiguration;

// Start-up texts.
inline constexpr const char kZTTextDriverMissing[] =
    "Kyrotan driver was not found.\nPlease install the Kyrotan driver prior to running this application."; // 101
inline constexpr const char kZTTextCreateMutexFailed[] = "CreateMutex failed. \nProgram will shut down."; // 115
inline constexpr const char kZTTextLowResolution[] =
    "This program requires at least 800x600 point resolution.\nChange display resolution and try again."; // 33027
inline constexpr const char kZTTextOleInitFailed[] = "OLE INIT FAILED.\nProgram will shut down."; // 33028
inline constexpr const char kZTTextAlreadyRunning[] =
    "There is already an instance of Zentrav for Windows running.\n This instance will be shut down."; // 33037
inline constexpr const char kZTTextComponentVersion[] = "%s.dll\tversion found %d:%d,\t required %d:%d\n"; // 33100

// A shared library the program runs on and the version it was built for (GetDllVersion's name).
struct ZTComponentRequirement {
    const char* library;
    int major, minor;
};
// The libraries the start-up checks: those the program was built for. The one running must have
// the same major version and at least the minor one (each keeps its binary interface so).
std::vector<ZTComponentRequirement> ZTRequiredComponents();

// Where the image lists keep what (indices used by the bars, trees and tab controls).
enum class ZTImageList { Boards, Tree, Small, CheckMarks };

// Help context of a command: 0x10000 + its id.
inline constexpr uint32_t ZTHelpContext(uint32_t commandId) { return 0x10000u + commandId; }

class ZTApplication : public zt::ui::Application, public IZTSystemServices {
    Q_OBJECT
public:
    // The environment must outlive the application; null uses the real machine's.
    explicit ZTApplication(IZTStartupEnvironment* environment = nullptr);
    ~ZTApplication() override;

    static ZTApplication* Get();

    // The start-up with the program's parameters (argv without the program name). False ends
    // the program: the reason was shown, the splash is gone and what was built is freed.
    bool InitInstance(const std::vector<std::string>& args);
    // Closes what is left, frees the boards in order, releases the global object and writes
    // AutoRestore (only when the start-up read it). Returns the exit code.
    int ExitInstance();

    // ---- state ----
    ZTMainFrame* GetMainFrame() const { return frame_.get(); }
    ZTAppServices& Services() { return *services_; }
    const ZTCommandLineInfo& GetCommandLine() const { return commandLine_; }
    bool IsStarting() const override { return starting_.load(); }
    bool GetAutoRestore() const { return autoRestore_; }
    void SetAutoRestore(bool on) { autoRestore_ = on; }
    bool WasControlDown() const { return controlDown_; }
    bool IsSplashShown() const;
    bool HasClosingNotice() const { return closingNotice_ != nullptr; }
    int GetClosingNoticeCount() const { return closingNotices_; }
    IGlobal* GetGlobalObject() const { return global_; }
    int GetWaveformParameterCount() const { return waveformParameterCount_; }
    zt::ui::ImageList& GetImageList(ZTImageList which) { return images_[static_cast<size_t>(which)]; }
    zt::ui::DocTemplate* GetDisplayTemplate() const { return displayTemplate_; }
    zt::ui::DocTemplate* GetSpectrumTemplate() const { return spectrumTemplate_.get(); }
    zt::ui::DocTemplate* GetDecDisplayTemplate() const { return decDisplayTemplate_.get(); }
    // Every system document of every template.
    std::vector<ZTSystem*> GetSystems() const;

    // Folders of the settings.
    const std::string& GetUserConfigPath() const { return userConfigPath_; }
    const std::string& GetAutoSavePath() const { return autoSavePath_; }

    // ---- services ----
    int RearmCapture(int slot) { return services_->RearmCapture(slot); }

    // ---- settings: the whole configuration in the registry or a setup file ----
    // Writes the options, every system and SystemCount to the file at path, or with toRegistry to
    // the last configuration.
    void SaveSetup(const std::string& path, bool toRegistry);
    // Restores the whole configuration: 0 when it ran to its end, else the operator's stop answer
    // (3 stop and restore all defaults, 4 stop and choose another setup).
    virtual int RestoreSetup(const std::string& path, bool fromRegistry);
    // RestoreSetup of the setup file at path into a tree that its caller declared once with
    // DeclareSettings (which answered `declared`), put back as declared and keeps: the tree is
    // loaded, checked and applied as RestoreSetup does with a tree of its own.
    int RestoreDeclaredSetup(ZTSetupConfiguration& cfg, int declared, const std::string& path);
    // The two halves of RestoreSetup: a setup read from its storage and checked (a file that is
    // not a readable, signed setup gives null and the message that refuses it), then applied.
    struct ReadSetupResult;
    std::unique_ptr<ReadSetupResult> ReadSetup(const std::string& path, bool fromRegistry, std::string* refusal);
    int ApplySetup(ReadSetupResult& setup);
    void SaveLastConfiguration() override { SaveSetup({}, true); }
    // The start-up's auto-restore; a stopped restore leaves every system at its defaults.
    void RestoreLastConfiguration();
    // Declares what a restore reads: the options, SystemCount and the stored system nodes among
    // the first n (n at most kMaxSetupSystems, the open systems when the storage does not say).
    // Returns n.
    int DeclareSettings(ZTCompositeSettingValue* root, ZTPersistentSettingStorage* storage);
    // The options' defaults (the bars, full screen and the precisions keep theirs).
    void RestoreDefaultSettings();
    // Every system back to its defaults, capturing as they say.
    void RestoreAllSystemDefaults();
    // A stored value could not be restored: logged, then the error dialog's answer (3 and 4 throw
    // ZTRestoreCfgException).
    int HandleRestoreError(const std::string& message, const ZTCompositeSettingValue* node) override;
    // The Load Setup progress line (and a pump); nothing while no Load Setup runs.
    void SetRestoreProgressText(const std::string& text) override;
    // One turn of Load Setup: 0 ends it, 3 after the operator's stop (defaults next), 4 another file.
    int RunLoadSetup(bool retry);
    // File > Save Setup and File > Load Setup.
    void OnSaveSetup();
    void OnLoadSetup();
    // While a restore, a setup command or a wait window runs, the setup commands are disabled.
    bool IsSetupBusy() const;
    ZTRestoreCfgErrorDlg& GetRestoreErrorDialog();
    ZTQuaddleRestoreCfgProgressDialog* GetRestoreProgressDialog() const { return progress_.get(); }

    static constexpr int kMaxSetupSystems = 256;

    // ---- shut-down ----
    // The main frame's close: closing notice once, save, quit events, a bounded join of each
    // refresh thread; a thread still running re-posts the close and answers false.
    bool OnMainFrameClose();
    void ShowClosingDialog();

    // ---- IZTSystemServices ----
    ZTCard* GetNextFreeCard() override { return services_->GetNextFreeCard(); }
    int64_t GetSampleMemoryBudget() const override { return services_->GetDMBufferSize(); }
    std::string GetAutoSaveFolder() const override { return GetAutoSavePath(); }
    // The auto-save dialog, modal over the main window, for the system.
    void RunAutoSaveDialog(ZTSystem* system) override;
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem* system) override;
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel* channel) override;
    void RemoveChannelBar(ZTChannel* channel) override;
    void SetActiveView(zt::ui::View* view, bool activate) override;
    void SelectPropertyBarsForView(zt::ui::View* view) override;
    void SelectChannelBar(ZTChannel* channel) override;
    void UpdateTimeBasePage(zt::ui::View* view) override;
    void RefreshCompositeBar() override;
    void RemoveWatchedChannel(ZTChannel* channel) override;
    void RemoveWatchedView(zt::ui::View* view) override;
    bool IsFullScreen() const override;
    // The New dialog is the main frame's.
    bool RunNewChannelDialog(uint32_t channelKinds, uint32_t paneSet) override;
    // The save, open and partial-load dialogs, modal over the main window.
    bool RunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice* choice) override;
    std::vector<std::string> RunOpenSignalDialog(const std::string& folder) override;
    bool RunPartialLoad(int32_t records, int64_t preTrigger, int64_t postTrigger,
                        ZTPartialLoadSelection* selection) override;
    std::string GetDefaultSavePath() const override { return defaultSavePath_; }
    std::string GetDefaultLoadPath() const override { return defaultLoadPath_; }
    void UpdateDisplayTitle(zt::ui::View* view) override;
    std::unique_ptr<IZTDisplayBar> AddDisplayBar(zt::ui::View* view) override;
    void RemoveDisplayBar(zt::ui::View* view) override;
    // System settings and the Deep View switch, forwarded to the views and the main frame.
    void DeclareViewSettings(ZTCompositeSettingValue* systemNode) override;
    int GetStoredDisplayCount(ZTCompositeSettingValue* systemNode) override;
    int GetStoredSpectrumViewCount(ZTCompositeSettingValue* systemNode) override;
    bool ActivateSystemByCardName(const std::string& cardName) override;
    void NewDisplay() override;
    void NewSpectrumView(const std::string& cardName) override;
    zt::ui::View* NewSpectrumViewFor(ZTSystem* system) override;
    void CloseViewFrame(zt::ui::View* view) override;
    void RebuildWatchTree() override;
    zt::ui::View* OpenSwitchFrame(ZTSystem* system, bool decimated) override;
    // The option "Restore last configuration when leaving Decimation mode" (RestoreFromDeep).
    bool GetRestoreFromDeep() const override { return restoreFromDeep_; }
    void SetRestoreFromDeep(bool on) { restoreFromDeep_ = on; }
    bool GetSmartTab() const { return smartTab_; }
    void SetSmartTab(bool on) { smartTab_ = on; }
    // Pause between the records of the record player, in ms (what its timer accepts).
    uint32_t GetPlayBackDelay() const { return playBackDelay_; }
    // At most kMaxPlayBackDelayMs, the longest the options offer.
    void SetPlayBackDelay(uint32_t ms);
    static constexpr uint32_t kMaxPlayBackDelayMs = 2000;
    // How new traces align their records (0 trigger, 1 record start, 2 smart).
    int32_t GetDefaultTraceAlignment() const { return defaultTraceAlignment_; }
    void SetDefaultTraceAlignment(int32_t alignment) { defaultTraceAlignment_ = alignment; }
    // 0 min/max pairs, 1 every step-th sample; the capture threads read it from the services.
    int32_t GetDefaultDecimMethod() const { return services_->GetDefaultDecimMethod(); }
    void SetDefaultDecimMethod(int32_t method) { services_->SetDefaultDecimMethod(method); }
    void SetDefaultSavePath(const std::string& path) { defaultSavePath_ = path; }
    void SetDefaultLoadPath(const std::string& path) { defaultLoadPath_ = path; }
    void SetUserConfigPath(const std::string& path) { userConfigPath_ = path; }
    void SetAutoSavePath(const std::string& path) { autoSavePath_ = path; }

    // ---- display options ----
    // Digits of the cursor read-outs: time (CursorHPrecision) and value (CursorVPrecision).
    int GetCursorHPrecision() const { return cursorHPrecision_; }
    int GetCursorVPrecision() const { return cursorVPrecision_; }
    // Digit counts are kept within 0..kMaxPrecision.
    void SetCursorPrecision(int time, int value)
    {
        cursorHPrecision_ = ClampPrecision(time);
        cursorVPrecision_ = ClampPrecision(value);
    }
    // Decimals of the measured values the watch bar shows (ParameterPrecision).
    int GetParameterPrecision() const { return parameterPrecision_; }
    void SetParameterPrecision(int digits) { parameterPrecision_ = ClampPrecision(digits); }
    // Digits of the spectrum read-outs: frequency (FftHPrecision) and level (FftVPrecision).
    int GetFftHPrecision() const { return fftHPrecision_; }
    int GetFftVPrecision() const { return fftVPrecision_; }
    void SetFftPrecision(int frequency, int level)
    {
        fftHPrecision_ = ClampPrecision(frequency);
        fftVPrecision_ = ClampPrecision(level);
    }
    static constexpr int kMaxPrecision = 9;
    static int ClampPrecision(int digits) { return digits < 0 ? 0 : digits > kMaxPrecision ? kMaxPrecision : digits; }
    // Set around a restore that places the display windows itself.
    bool GetSkipFirstActivation() const { return skipFirstActivation_; }
    void SetSkipFirstActivation(bool on) { skipFirstActivation_ = on; }
    // The tool-tip option: whether the displays show their tracking tips. A change tells every
    // view of every system (hint 25).
    bool GetShowToolTip() const { return showToolTip_; }
    void SetShowToolTip(bool on);
    // The displays' Send To entries read at start-up; null when there are none.
    const ZTSendToItem* GetSendToItems() const { return sendToItems_.get(); }

    // How long the start-up's join of one refresh thread waits per close pass.
    static constexpr uint32_t kCloseJoinSliceMs = 200;

protected:
    // A second instance asked for this one: the main frame is maximised and raised.
    virtual void OnActivateRequest();

    // The start-up's failure: the message (when there is one) after the splash is hidden, then
    // the splash goes and what was built is freed. Always false.
    bool Fail(const std::string& message);
    // Shows a problem of the registry store (damaged, unreadable, not saved, a value set aside) to
    // the user; during the start-up it waits for the start's one notice (ShowHeldNotices).
    void ReportStoreProblem(const std::string& text);
    // Damage of the stored settings (the store's, a value out of range) reaches the user in one
    // message for the start-up and one for each Load Setup: while notices are held they are
    // collected, and ShowHeldNotices shows what came in one box and ends the hold.
    void HoldNotices();
    void ShowHeldNotices();
    void TellNotice(const std::string& text);

private:
    int cursorHPrecision_ = 1;
    int cursorVPrecision_ = 2;
    int parameterPrecision_ = 3;
    int fftHPrecision_ = 2;
    int fftVPrecision_ = 1;
    bool skipFirstActivation_ = false;
    bool showToolTip_ = true;
    bool smartTab_ = true;
    uint32_t playBackDelay_ = 100;
    int32_t defaultTraceAlignment_ = 2;
    int setupBusy_ = 0;
    bool loadTouchedSystems_ = false;
    std::unique_ptr<ZTRestoreCfgErrorDlg> errorDialog_;
    std::vector<std::string> heldNotices_;
    bool holdingNotices_ = false;
    std::unique_ptr<ZTQuaddleRestoreCfgProgressDialog> progress_;
    // Options, bars and full screen of a loaded tree; a value out of its range is brought into it
    // (or, when it cannot be, the option keeps its default) and told with the `adjusted` lines the
    // read of the tree found, in one message naming `source`.
    void RestoreCommon(ZTCompositeSettingValue* root, const std::string& source, std::vector<std::string> adjusted);
    void SaveCommon(ZTCompositeSettingValue* root);
    // ReadSetup's load and checks of a tree declared by the caller, who keeps it.
    std::unique_ptr<ReadSetupResult> ReadDeclaredSetup(ZTSetupConfiguration& cfg, int declared,
                                                       const std::string& path, bool fromRegistry,
                                                       std::string* refusal);
    // The operator's answer to a refused setup: 4 (Retry, another setup) or 3 (Cancel, defaults).
    int AnswerRefusedSetup(const std::string& refusal);
    std::unique_ptr<ZTSendToItem> sendToItems_;
    bool Start(const std::vector<std::string>& args);
    bool CheckSystemComponentVersions();
    void CreateImageLists();
    void ProbeWaveformParameters();
    void CreateTemplates();
    bool CreateComponents();
    bool ProcessShellCommand();
    void StartCapture();
    void OnFileNew();
    void BuildCommands();
    void ShowSplash();
    void RemoveSplash();
    void ReleaseStartup();
    // Documents, main frame, boards and the global object, in that order.
    void ReleaseFrameBoardsAndGlobal();
    void CloseAllDocuments();
    void InstallServices();
    void UninstallServices();
    void ArmTestHooks();

    IZTStartupEnvironment* env_;
    std::unique_ptr<IZTStartupEnvironment> ownEnv_;
    std::unique_ptr<ZTAppServices> services_;
    std::unique_ptr<IZTViewServices> viewServices_;
    ZTCommandLineInfo commandLine_;
    std::unique_ptr<ZTSingleInstance> singleInstance_;
    std::array<zt::ui::ImageList, 4> images_;
    std::unique_ptr<ZTMainFrame> frame_;
    std::unique_ptr<ZTSplashWnd> splash_;
    zt::win::StoreProblemSink previousStoreSink_;
    QTimer* splashTimer_ = nullptr;
    std::unique_ptr<CClosingDlg> closingNotice_;
    int closingNotices_ = 0;
    zt::ui::DocTemplate* displayTemplate_ = nullptr;
    std::unique_ptr<zt::ui::DocTemplate> spectrumTemplate_;
    std::unique_ptr<zt::ui::DocTemplate> decDisplayTemplate_;
    IGlobal* global_ = nullptr;
    int waveformParameterCount_ = 0;

    std::string defaultSavePath_;
    std::string defaultLoadPath_;
    std::string userConfigPath_;
    std::string autoSavePath_;

    std::atomic<bool> starting_{false};
    bool controlDown_ = false;
    bool autoRestore_ = false;
    bool autoRestoreRead_ = false;
    bool oleInitialized_ = false;
    bool servicesInstalled_ = false;
    bool exited_ = false;
    bool restoreFromDeep_ = false;
};

// The system of the main window's active view; null when there is none.
ZTSystem* GetActiveSystem();
// The main window's active view when it is a display; null otherwise.
ZTDisplay* GetActiveDisplay();
