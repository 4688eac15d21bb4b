#pragma once
// The small windows of long work on the GUI thread and of a configuration restore:
// - ZTQuaddleRestoreCfgProgressDialog (template 452): the modeless progress line of Load Setup;
// - ZTQuaddleWaitDialogWindow (template 5043): the window of the engine's wait dialog (message,
//   bar, percentage, Cancel), installed as its presenter;
// - ZTRestoreCfgErrorDlg (template 451): asks how a restore goes on after an error, remembers the
//   choice not to be asked again and keeps the log of the restore's errors.
// Both modeless windows are top-level and disable the main window while they exist; the work that
// shows them pumps messages (ZTPumpMessages) so they paint and Cancel can be pressed.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "engine/ZTQuaddleWaitDialog.h"
#include "ui/dialog.h"
#endif

class ZTCompositeSettingValue;
class QPlainTextEdit;

// Registers templates 451, 452 and 5043, their control class and the strings they use. Idempotent.
void ZTRegisterRestoreDialogResources();

// Handles what is pending (input, paints, posted messages), then one idle pass of the command
// states. False once a quit was asked for; the request stays, so the main loop still ends.
bool ZTPumpMessages();

// Makes the wait window the engine's wait dialogs show (GUI thread only). Idempotent.
void ZTInstallWaitDialogWindow();
// Whether a wait window is open: Save Setup and Load Setup wait for it to go.
bool ZTIsWaitDialogOpen();

// "The following errors occured during restore of configuration:\n\n"
inline constexpr zt::ui::StringId kZTStrRestoreLogHeader{59401};
// "Zentrav Restore Errors.txt"
inline constexpr zt::ui::StringId kZTStrRestoreLogFile{33152};

class ZTQuaddleRestoreCfgProgressDialog : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 452;
    static constexpr zt::ui::ControlId kTextId{1443};

    // Disables the main window, shows the window with "Preparing to restore settings.".
    ZTQuaddleRestoreCfgProgressDialog();
    ~ZTQuaddleRestoreCfgProgressDialog() override;

    // Writes the line and pumps; false (and nothing done) without a window, or after a quit.
    bool SetText(const std::string& text);
    // Enables the main window and destroys the window.
    void Close();
    bool IsOpen() const { return open_; }
    static bool PumpMessages() { return ZTPumpMessages(); }

    // The user cannot close it.
    void onCancel() override {}

private:
    bool open_ = false;
};

class ZTQuaddleWaitDialogWindow : public zt::ui::Dialog, public IZTWaitDialogPresenter {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 5043;
    static constexpr zt::ui::ControlId kTextId{1382};
    static constexpr zt::ui::ControlId kBarId{1381};
    static constexpr zt::ui::ControlId kPercentId{1453};

    // The window of `model`: disables the main window, shows caption, message and 0%.
    explicit ZTQuaddleWaitDialogWindow(ZTQuaddleWaitDialog& model);
    ~ZTQuaddleWaitDialogWindow() override;

    void ShowProgress(int percent) override;
    void ShowText(const std::string& text) override;
    void Close() override;

    // Cancel (button or Escape): the model clears the continue flag and closes.
    void onCancel() override;
    void onOK() override {}

private:
    ZTQuaddleWaitDialog& model_;
    bool open_ = false;
};

class ZTRestoreCfgErrorDlg : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 451;
    static constexpr zt::ui::ControlId kMessageId{1393};
    static constexpr zt::ui::ControlId kDefaultThisId{1437};   // action 2
    static constexpr zt::ui::ControlId kDefaultRelatedId{1438}; // action 1
    static constexpr zt::ui::ControlId kStopDefaultsId{1439};  // action 3
    static constexpr zt::ui::ControlId kStopChooseId{1440};    // action 4
    static constexpr zt::ui::ControlId kDontShowId{1462};
    static constexpr zt::ui::ControlId kThisRestoreId{1441};
    static constexpr zt::ui::ControlId kAnyRestoreId{1442};
    static constexpr zt::ui::ControlId kViewLogId{1388};

    explicit ZTRestoreCfgErrorDlg(QWidget* parent = nullptr);

    // A new restore: the log holds only its header and the dialog shows again for it.
    void ResetLog();
    // The current error; its log line is indented three blanks per node above `node`.
    void AddError(const std::string& message, const ZTCompositeSettingValue* node);
    // The action for the current error: the last one without a dialog while suppressed, else the
    // operator's choice. 3 and 4 throw ZTRestoreCfgException.
    int Ask();
    // The dialog is shown only through Ask.
    int doModal() { return zt::ui::kIdOk; }

    const std::string& GetMessage() const { return message_; }
    const std::string& GetLog() const { return log_; }
    int GetAction() const { return action_; }
    bool GetShowForAnyRestore() const { return showAny_; }
    bool GetShowForThisRestore() const { return showThis_; }
    // Where View Log last wrote the log (empty until it did).
    const std::string& GetLogPath() const { return logPath_; }

protected:
    void bindControls() override;
    bool onInitDialog() override;
    void done(int code) override;

private:
    void OnDontShow();
    void OnViewLog();

    std::string message_;
    std::string log_;
    bool showAny_ = true;
    bool showThis_ = true;
    int action_ = 1;
    std::string logPath_;
    QPlainTextEdit* edit_ = nullptr;
};
