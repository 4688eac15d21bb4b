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
#include "shell/ZTSingleInstance.h"
#include "shell/ZTStartupEnvironment.h"
#include "ui/application.h"
#include "ui/imagelist.h"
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

    // ---- settings (their own part of the program); here they do nothing ----
    // Saves the whole configuration into the registry; stand-in: nothing is saved.
    void SaveLastConfiguration() override {}
    // Restores the last configuration (an empty path: from the registry); stand-in: nothing.
    virtual void RestoreSetup(const std::string& path);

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
    std::string GetDefaultSavePath() const override { return defaultSavePath_; }
    std::string GetDefaultLoadPath() const override { return defaultLoadPath_; }
    // The restore calls (SetRestoreProgressText, HandleRestoreError, RunPartialLoad) are the
    // interface's stand-ins until the restore dialogs and the partial-load dialog exist.
    void UpdateDisplayTitle(zt::ui::View* view) override;
    // System settings and the Deep View switch, forwarded to the views and the main frame.
    void DeclareViewSettings(ZTCompositeSettingValue* systemNode) override;
    int GetStoredDisplayCount(ZTCompositeSettingValue* systemNode) override;
    int GetStoredSpectrumViewCount(ZTCompositeSettingValue* systemNode) override;
    bool ActivateSystemByCardName(const std::string& cardName) override;
    void NewDisplay() override;
    void NewSpectrumView(const std::string& cardName) override;
    void CloseViewFrame(zt::ui::View* view) override;
    void RebuildWatchTree() override;
    zt::ui::View* OpenSwitchFrame(ZTSystem* system, bool decimated) override;
    // The option "Restore last configuration when leaving Decimation mode" (RestoreFromDeep).
    bool GetRestoreFromDeep() const override { return restoreFromDeep_; }
    void SetRestoreFromDeep(bool on) { restoreFromDeep_ = on; }

    // ---- display options ----
    // Digits of the cursor read-outs: time (CursorHPrecision) and value (CursorVPrecision).
    int GetCursorHPrecision() const { return cursorHPrecision_; }
    int GetCursorVPrecision() const { return cursorVPrecision_; }
    void SetCursorPrecision(int time, int value)
    {
        cursorHPrecision_ = time;
        cursorVPrecision_ = value;
    }
    // Decimals of the measured values the watch bar shows (ParameterPrecision).
    int GetParameterPrecision() const { return parameterPrecision_; }
    void SetParameterPrecision(int digits) { parameterPrecision_ = digits; }
    // Digits of the spectrum read-outs: frequency (FftHPrecision) and level (FftVPrecision).
    int GetFftHPrecision() const { return fftHPrecision_; }
    int GetFftVPrecision() const { return fftVPrecision_; }
    // Set around a restore that places the display windows itself.
    bool GetSkipFirstActivation() const { return skipFirstActivation_; }
    void SetSkipFirstActivation(bool on) { skipFirstActivation_ = on; }
    // The tool-tip option: whether the displays show their tracking tips.
    bool GetShowToolTip() const { return showToolTip_; }
    void SetShowToolTip(bool on) { showToolTip_ = on; }
    // The multiple-record player's pause between records (PlayBackDelay), milliseconds.
    uint32_t GetPlayBackDelay() const { return playBackDelay_; }
    void SetPlayBackDelay(uint32_t ms) { playBackDelay_ = ms; }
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
    // Tells the user once when the registry store could not be read and its defaults are in use.
    void ReportDamagedStore();

private:
    int cursorHPrecision_ = 1;
    int cursorVPrecision_ = 2;
    int parameterPrecision_ = 3;
    int fftHPrecision_ = 2;
    int fftVPrecision_ = 1;
    bool skipFirstActivation_ = false;
    bool showToolTip_ = true;
    uint32_t playBackDelay_ = 100;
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
