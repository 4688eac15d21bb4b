/*
 * Supplies the windows of a configuration restore: a progress text, a wait window with a bar and
 * Cancel, and a dialog that asks how to treat an error. The first two are modeless, disable the
 * main window while open and enable it again in Close, which their destructors also call.
 * ZTInstallWaitDialogWindow connects the wait window and the message pump to the
 * ZTQuaddleWaitDialog model. For errors, ResetLog starts a log, AddError extends it and Ask
 * returns the chosen action or throws when the restore must stop.
 */
#include "shell/ZTRestoreDialogs.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "model/SettingValue.h"
#include "model/ZTSystem.h"
#include "shell/ZTShellDialogs.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/mainframe.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/files.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr ControlId kNoId{0xFFFF};
// Joins the custom control in the error dialog's template to the factory registered for it; both
// must use this same name.
constexpr char kMessageEditClass[] = "ZTRestoreErrorEdit";
constexpr char kPreparing[] = "Preparing to restore settings.";

// The message of the error dialog: several lines, never edited.
class RestoreErrorEdit : public QPlainTextEdit {
public:
    explicit RestoreErrorEdit(QWidget* parent) : QPlainTextEdit(parent) { setReadOnly(true); }
};

// Each block describes one dialog and moves its template into the registry. The wait window gets
// no caption here because its constructor takes the title from the model.
void RegisterTemplates()
{
    {
        zt::ui::DialogTemplate t;
        t.id = ZTQuaddleRestoreCfgProgressDialog::IDD;
        t.caption = "Restore Configuration Progress";
        t.dlu = QSize(220, 40);
        t.controls = {ControlTemplate{ZTQuaddleRestoreCfgProgressDialog::kTextId, ControlClass::Static, {}, {},
                                      QRect(7, 7, 206, 26), kChild}};
        zt::ui::registerDialogTemplate(std::move(t));
    }
    {
        zt::ui::DialogTemplate t;
        t.id = ZTQuaddleWaitDialogWindow::IDD;
        t.dlu = QSize(220, 74);
        t.controls = {
            ControlTemplate{ZTQuaddleWaitDialogWindow::kTextId, ControlClass::Static, {}, {}, QRect(7, 7, 206, 18),
                            kChild | zt::ui::cs::SsCenter},
            ControlTemplate{ZTQuaddleWaitDialogWindow::kBarId, ControlClass::Progress, {}, {}, QRect(7, 28, 206, 10),
                            kChild},
            ControlTemplate{ZTQuaddleWaitDialogWindow::kPercentId, ControlClass::Static, {}, {}, QRect(7, 40, 206, 8),
                            kChild | zt::ui::cs::SsCenter},
            ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel", QRect(85, 54, 50, 14),
                            kChild | ws::TabStop | bs::DefPushButton},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    }
    {
        using D = ZTRestoreCfgErrorDlg;
        zt::ui::DialogTemplate t;
        // ws::Group splits the buttons into separate sets: the four answers, the check box, the
        // two scopes and the push buttons. Without it on "this restore." the scope radios would
        // not form a set of their own, and choosing a scope could clear the answer.
        t.id = D::IDD;
        t.caption = "Restore Configuration Errors";
        t.dlu = QSize(260, 196);
        t.controls = {
            ControlTemplate{kNoId, ControlClass::Static, {},
                            "The following error occurred while attempting to restore configuration:",
                            QRect(7, 7, 246, 8), kChild},
            ControlTemplate{D::kMessageId, ControlClass::Custom, kMessageEditClass, {}, QRect(7, 18, 246, 44),
                            kChild | ws::Disabled | ws::VScroll},
            ControlTemplate{kNoId, ControlClass::Static, {}, "How would you like to handle this error:",
                            QRect(7, 68, 246, 8), kChild},
            ControlTemplate{D::kDefaultThisId, ControlClass::Radio, {}, "Restore default value for this setting.",
                            QRect(14, 80, 239, 10), kChild | ws::Group | ws::TabStop | bs::AutoRadioButton},
            ControlTemplate{D::kDefaultRelatedId, ControlClass::Radio, {},
                            "Restore default value for this setting and all related settings.",
                            QRect(14, 92, 239, 10), kChild | bs::AutoRadioButton},
            ControlTemplate{D::kStopDefaultsId, ControlClass::Radio, {}, "Stop this restore and restore all defaults.",
                            QRect(14, 104, 239, 10), kChild | bs::AutoRadioButton},
            ControlTemplate{D::kStopChooseId, ControlClass::Radio, {},
                            "Stop this restore and select another configuration.", QRect(14, 116, 239, 10),
                            kChild | bs::AutoRadioButton},
            ControlTemplate{D::kDontShowId, ControlClass::CheckBox, {}, "Do not show this message again during...",
                            QRect(7, 134, 246, 10), kChild | ws::Group | ws::TabStop | bs::AutoCheckBox},
            ControlTemplate{D::kThisRestoreId, ControlClass::Radio, {}, "this restore.", QRect(21, 146, 100, 10),
                            kChild | ws::Group | ws::TabStop | bs::AutoRadioButton},
            ControlTemplate{D::kAnyRestoreId, ControlClass::Radio, {}, "any restore.", QRect(21, 158, 100, 10),
                            kChild | bs::AutoRadioButton},
            ControlTemplate{D::kViewLogId, ControlClass::Button, {}, "View Log", QRect(7, 176, 50, 14),
                            kChild | ws::Group | ws::TabStop},
            ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(203, 176, 50, 14),
                            kChild | ws::TabStop | bs::DefPushButton},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    }
}

// Null while there is no application object, so callers have to check the result.
QWidget* MainWindow()
{
    zt::ui::Application* app = zt::ui::Application::instance();
    return app ? app->mainFrame() : nullptr;
}

void EnableMainWindow(bool on)
{
    if (QWidget* main = MainWindow())
        main->setEnabled(on);
}

// Counts the wait windows on show. A constructor raises it only after a successful create, and
// Close lowers it once for each such window, so it returns to 0.
int g_openWaitWindows = 0;

} // namespace

void ZTRegisterRestoreDialogResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        zt::ui::registerControlClass(kMessageEditClass, [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new RestoreErrorEdit(parent);
        });
        // A string that is already registered under this id is kept; the text here only fills a
        // gap.
        if (!zt::ui::findString(kZTStrRestoreLogHeader))
            zt::ui::registerString(kZTStrRestoreLogHeader,
                                   "The following errors occured during restore of configuration:\n\n");
        if (!zt::ui::findString(kZTStrRestoreLogFile))
            zt::ui::registerString(kZTStrRestoreLogFile, "Zentrav Restore Errors.txt");
        RegisterTemplates();
    });
}

// Handles the waiting messages and then runs one idle pass. False means that the pump reported a
// stop or that quitting was requested, in which case the idle pass is skipped. With neither
// services nor an application there is nothing to do and the result is true.
bool ZTPumpMessages()
{
    zt::ui::UiServices* services = zt::ui::uiServices();
    if (services && !services->pumpPendingMessages())
        return false;
    if (zt::ui::Application* app = zt::ui::Application::instance()) {
        if (app->quitRequested())
            return false;
        app->runIdlePass();
    }
    return true;
}

void ZTInstallWaitDialogWindow()
{
    ZTRegisterRestoreDialogResources();
    ZTQuaddleWaitDialog::SetPresenterFactory(
        [](ZTQuaddleWaitDialog& model) -> std::unique_ptr<IZTWaitDialogPresenter> {
            // The window belongs to the GUI thread; a wait dialog elsewhere stays headless.
            assert(QThread::currentThread() == qApp->thread());
            // The assert above disappears in builds with NDEBUG, so this test is what gives a wait
            // dialog on another thread no window there.
            if (QThread::currentThread() != qApp->thread())
                return nullptr;
            return std::make_unique<ZTQuaddleWaitDialogWindow>(model);
        });
    ZTQuaddleWaitDialog::SetPump(&ZTPumpMessages);
}

bool ZTIsWaitDialogOpen() { return g_openWaitWindows > 0; }

// ---- restore progress -----------------------------------------------------------------------------

ZTQuaddleRestoreCfgProgressDialog::ZTQuaddleRestoreCfgProgressDialog() : zt::ui::Dialog(IDD, nullptr)
{
    ZTRegisterRestoreDialogResources();
    // Disabled before the window exists, so each way out must enable it again: a failed create
    // does so at once, otherwise Close does. After a failure open_ stays false, and SetText and
    // Close then do nothing.
    EnableMainWindow(false);
    // No close button: only the Load Setup command ends it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (!create()) {
        EnableMainWindow(true);
        return;
    }
    setItemText(kTextId, kPreparing);
    setModal(false);
    show();
    open_ = true;
}

// Leaving the scope early, by an exception for instance, still gives the main window back. After
// an explicit Close this does nothing.
ZTQuaddleRestoreCfgProgressDialog::~ZTQuaddleRestoreCfgProgressDialog() { Close(); }

// The restore occupies the thread, so messages are pumped after each new text to let the window
// repaint. The result is that of the pump, or false when the window is not open.
bool ZTQuaddleRestoreCfgProgressDialog::SetText(const std::string& text)
{
    if (!open_)
        return false;
    setItemText(kTextId, text);
    return PumpMessages();
}

void ZTQuaddleRestoreCfgProgressDialog::Close()
{
    if (!open_)
        return;
    // Cleared first, so a repeated call returns above. The main window is enabled before this one
    // hides so that it is able to take the activation back.
    open_ = false;
    EnableMainWindow(true);
    hide();
}

// ---- wait window ------------------------------------------------------------------------------------

ZTQuaddleWaitDialogWindow::ZTQuaddleWaitDialogWindow(ZTQuaddleWaitDialog& model)
    : zt::ui::Dialog(IDD, nullptr), model_(model)
{
    ZTRegisterRestoreDialogResources();
    EnableMainWindow(false);
    // On failure the main window is released and the counter stays untouched; since open_ is still
    // false, the later Close does not lower it.
    if (!create()) {
        EnableMainWindow(true);
        return;
    }
    // The range matches the clamp in ShowProgress, so the bar and the percentage text agree.
    if (auto* bar = qobject_cast<QProgressBar*>(item(kBarId)))
        bar->setRange(0, 100);
    setWindowTitle(QString::fromLatin1(model.GetCaption().c_str()));
    setItemText(kTextId, model.GetText());
    ShowProgress(model.GetProgress());
    setModal(false);
    show();
    open_ = true;
    ++g_openWaitWindows;
}

ZTQuaddleWaitDialogWindow::~ZTQuaddleWaitDialogWindow() { Close(); }

void ZTQuaddleWaitDialogWindow::ShowProgress(int percent)
{
    // Out of range values are pinned to the ends: -5 shows as 0% and 130 as 100%. The text
    // therefore needs five bytes at most, including the terminator.
    const int shown = std::clamp(percent, 0, 100);
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", shown);
    setItemText(kPercentId, text);
    if (auto* bar = qobject_cast<QProgressBar*>(item(kBarId)))
        bar->setValue(shown);
}

void ZTQuaddleWaitDialogWindow::ShowText(const std::string& text) { setItemText(kTextId, text); }

void ZTQuaddleWaitDialogWindow::Close()
{
    if (!open_)
        return;
    open_ = false;
    // Lowered only past the open_ test, so calling Close and then destroying the window counts
    // once.
    --g_openWaitWindows;
    EnableMainWindow(true);
    hide();
}

// Cancel is passed to the model and the base class handler is not called, so the window closes by
// way of the model and the two stay in step.
void ZTQuaddleWaitDialogWindow::onCancel()
{
    // The model clears the flag and closes its presenter, which is this window.
    model_.Cancel();
}

// ---- restore errors ------------------------------------------------------------------------------

ZTRestoreCfgErrorDlg::ZTRestoreCfgErrorDlg(QWidget* parent) : zt::ui::Dialog(IDD, parent)
{
    ZTRegisterRestoreDialogResources();
    on(zt::ui::CommandId{kDontShowId.value}, [this] { OnDontShow(); });
    on(zt::ui::CommandId{kViewLogId.value}, [this] { OnViewLog(); });
}

// Call this before each restore: it drops the old entries and ends a "this restore" suppression.
// showAny_ is left alone, so "any restore" holds for as long as this object lives.
void ZTRestoreCfgErrorDlg::ResetLog()
{
    log_ = zt::ui::loadString(kZTStrRestoreLogHeader);
    showThis_ = true;
}

// Keeps the message for the next Ask and adds it to the log, indented by three spaces for each
// ancestor of the node. A setting two levels below the root gets six spaces; a null node gets
// none. The log grows even when the dialog is suppressed.
void ZTRestoreCfgErrorDlg::AddError(const std::string& message, const ZTCompositeSettingValue* node)
{
    message_ = message;
    std::string line;
    for (const ZTCompositeSettingValue* above = node ? node->GetParent() : nullptr; above; above = above->GetParent())
        line += "   ";
    log_ += line + message + "\n";
}

// Returns 1 (default for this and related settings) or 2 (default for this setting) and throws for
// 3 and 4, the answers that stop the restore. When the dialog is suppressed or cannot be created,
// action_ keeps its earlier value, so a previous answer applies to the new error too.
int ZTRestoreCfgErrorDlg::Ask()
{
    if (showAny_ && showThis_ && create()) {
        // Every showing opens as new: this error, the first answer, nothing suppressed yet.
        if (edit_)
            edit_->setPlainText(QString::fromLatin1(message_.c_str()));
        checkRadioButton(kDefaultThisId, kStopChooseId, kDefaultThisId);
        checkRadioButton(kThisRestoreId, kAnyRestoreId, kThisRestoreId);
        checkItem(kDontShowId, 0);
        // Called directly so that the scope radios are disabled to match the box just cleared.
        OnDontShow();
        exec();
    }
    // Thrown only after the dialog has closed. Callers of Ask must be ready for the exception,
    // which carries 3 for restoring all defaults or 4 for selecting another configuration.
    if (action_ == 3 || action_ == 4)
        throw ZTRestoreCfgException{action_};
    return action_;
}

void ZTRestoreCfgErrorDlg::bindControls() { edit_ = bind<QPlainTextEdit>(kMessageId); }

bool ZTRestoreCfgErrorDlg::onInitDialog()
{
    ZTApplyAppFont(*this);
    return true;
}

// The scope radios matter only while the box is checked, so they are enabled and disabled with it.
void ZTRestoreCfgErrorDlg::OnDontShow()
{
    const bool on = isItemChecked(kDontShowId) == 1;
    enableItem(kThisRestoreId, on);
    enableItem(kAnyRestoreId, on);
}

// Turns the radios into action_. The numbers do not follow the order on screen: the first answer
// is 2 and the second 1, then 3 and 4. If no radio is checked, action_ stays as it was.
void ZTRestoreCfgErrorDlg::done(int code)
{
    // However the dialog ends, its radios give the answer.
    if (isItemChecked(kDefaultThisId) == 1)
        action_ = 2;
    else if (isItemChecked(kDefaultRelatedId) == 1)
        action_ = 1;
    else if (isItemChecked(kStopDefaultsId) == 1)
        action_ = 3;
    else if (isItemChecked(kStopChooseId) == 1)
        action_ = 4;
    if (isItemChecked(kDontShowId) == 1) {
        if (isItemChecked(kThisRestoreId) == 1)
            showThis_ = false;
        // showThis_ alone would come back with the next ResetLog; clearing showAny_ is what keeps
        // the dialog hidden in later restores.
        if (isItemChecked(kAnyRestoreId) == 1)
            showAny_ = showThis_ = false;
    }
    // Comes last, so the controls have been read before the base class closes the dialog.
    zt::ui::Dialog::done(code);
}

void ZTRestoreCfgErrorDlg::OnViewLog()
{
    // A private file of its own, never a fixed name in the shared temporary folder; a log that
    // cannot be written is not shown and nothing is said.
    const std::optional<std::filesystem::path> path = zt::win::createPrivateTempFile(zt::ui::loadString(kZTStrRestoreLogFile));
    if (!path)
        return;
    {
        // The inner block closes the stream before the document is opened, so the viewer finds the
        // complete file.
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out << log_;
        // Output is buffered, so a failure such as a full disk may show only at the flush; an
        // incomplete log is then not opened.
        if (!out.flush())
            return;
    }
    logPath_ = path->string();
    if (zt::ui::UiServices* services = zt::ui::uiServices())
        services->openDocument(logPath_);
}
