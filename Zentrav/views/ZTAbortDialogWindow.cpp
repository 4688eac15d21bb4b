/*
 * Asks whether a running operation should be aborted, shows its progress and reports one answer to
 * the control. Show builds and opens the window; during set-up, BeginAbortDialog gives the control
 * the presenter together with the generation that marks this operation. From then on the control's
 * requests arrive as posted messages, which onMessage checks against that generation. m_state says
 * whether the window is live, and m_reported keeps the answer to one, whether it comes from the
 * finished signal or from the destructor.
 */
#include "views/ZTAbortDialogWindow.h"

#include <QProgressBar>

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
using W = ZTAbortDialogWindow;

// Must differ from kMsgProgress, since onMessage tells the two requests apart by this number.
constexpr std::uint32_t kMsgClose = 0x8000 + 41;

constexpr const char kCaptionDecimation[] = "Decimation in progress";
constexpr const char kMessageDecimation[] = "Do you want to abort current decimation ?";
constexpr const char kTipAskAcquisition[] =
    "This dialog will not appear for current acquisition. Application will take the default action instead.";
constexpr const char kTipAskMode[] =
    "This dialog will not appear in the future. Application will take the default action instead. This feature "
    "can be  enabled through Tools\\Preference menu.";

void RegisterResources()
{
    // Both the public registration function and each window's constructor come through here; the
    // flag lets the first call register and the later ones pass.
    static std::once_flag once;
    std::call_once(once, [] {
        zt::ui::registerString(zt::ui::StringId{33065}, kZTTextTimeRemaining);
        zt::ui::registerString(zt::ui::StringId{33053}, kZTTextUndefined);
        zt::ui::registerString(zt::ui::StringId{W::kAskAcquisitionId.value}, kTipAskAcquisition);
        zt::ui::registerString(zt::ui::StringId{W::kAskModeId.value}, kTipAskMode);

        constexpr std::uint32_t kChild = ws::Visible | ws::Child;
        zt::ui::DialogTemplate t;
        t.id = W::IDD;
        t.caption = "Acquisition in progress";
        t.dlu = QSize(232, 136);
        // The Group style on Always wait starts the radio set, and the one on the first check box
        // ends it. Rectangles are x, y, width and height in dialog units: the button row starts at
        // 113 and is 14 high, so it ends at 127 of the 136 available.
        t.controls = {
            ControlTemplate{W::kMessageId, ControlClass::Static, {}, "Do you want to abort current acquisition?",
                            QRect(7, 7, 218, 10), kChild},
            ControlTemplate{W::kProgressTextId, ControlClass::Static, {}, {}, QRect(7, 21, 218, 9), kChild},
            ControlTemplate{W::kProgressBarId, ControlClass::Progress, {}, {}, QRect(7, 32, 218, 10), kChild},
            ControlTemplate{W::kDefaultActionId, ControlClass::Group, {}, "Default action", QRect(7, 48, 218, 26),
                            kChild},
            ControlTemplate{W::kAlwaysWaitId, ControlClass::Radio, {}, "Always wait", QRect(16, 59, 90, 10),
                            kChild | ws::Group | ws::TabStop | bs::RadioButton},
            ControlTemplate{W::kAlwaysAbortId, ControlClass::Radio, {}, "Always abort", QRect(120, 59, 90, 10),
                            kChild | bs::RadioButton},
            ControlTemplate{W::kAskAcquisitionId, ControlClass::CheckBox, {},
                            "Do not ask me this question for current acquisition", QRect(7, 80, 218, 10),
                            kChild | ws::Group | ws::TabStop | bs::AutoCheckBox},
            ControlTemplate{W::kAskModeId, ControlClass::CheckBox, {},
                            "Do not ask me this question for current operation mode", QRect(7, 93, 218, 10),
                            kChild | ws::TabStop | bs::AutoCheckBox},
            ControlTemplate{zt::ui::ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "Abort",
                            QRect(52, 113, 50, 14), kChild | ws::TabStop | bs::DefPushButton},
            ControlTemplate{zt::ui::ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Continue",
                            QRect(130, 113, 50, 14), kChild | ws::TabStop | bs::PushButton},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

// The windows that exist, so that a control that goes can end its own first. GUI thread only.
std::vector<ZTAbortDialogWindow*>& Windows()
{
    // The pointers do not own: the constructor adds a window and the destructor takes it out.
    static std::vector<ZTAbortDialogWindow*> windows;
    return windows;
}

} // namespace

void ZTRegisterAbortDialogResources() { RegisterResources(); }

// Posts to the window; the control calls it only under its request lock, and the window removes
// it under that lock before it goes, so a call never meets a destroyed presenter.
class ZTAbortDialogWindow::Presenter : public IZTAbortDialogPresenter {
public:
    // The generation goes with each message, so the window can drop a request meant for another
    // operation.
    Presenter(zt::ui::WindowHandle window, std::uint32_t generation) : window_(window), generation_(generation) {}
    void PostClose() override { zt::ui::post(window_, kMsgClose, generation_); }
    // No figures travel with the message. The handler reads the model when it runs, so a late
    // message still shows the current progress.
    void PostProgress() override { zt::ui::postUnique(window_, W::kMsgProgress, generation_); }

private:
    const zt::ui::WindowHandle window_;
    const std::uint32_t generation_;
};

// The options and the default action are copies of the model's. The user's changes stay in this
// window until OnAbortDialogClosed hands them to the control.
ZTAbortDialogWindow::ZTAbortDialogWindow(IDirectZentravControl& control, std::uint32_t generation, QWidget* parent)
    : zt::ui::Dialog(IDD, parent),
      m_control(control),
      m_model(control.GetAbortDialog()),
      m_generation(generation),
      m_options(m_model.GetOptions()),
      m_defaultAction(m_model.GetAlwaysAbort())
{
    // The template has to be registered before Open creates the dialog from it.
    RegisterResources();
    m_presenter = std::make_unique<Presenter>(handle(), generation);
    Windows().push_back(this);
    // However the window ends (a button, Esc, the title bar, the owner's close), the control
    // hears the answer once.
    connect(this, &QDialog::finished, this, [this](int code) {
        if (m_reported)
            return;
        // Set before the calls to the control, so that the destructor, which runs later, does not
        // answer a second time.
        m_reported = true;
        m_state = ZTAbortDialog::kStateCloseAtOnce;
        m_control.DetachAbortDialogPresenter(m_presenter.get());
        // Only the Abort button's code counts as abort; any other code means Continue.
        m_control.OnAbortDialogClosed(code == zt::ui::kIdOk, m_options, m_defaultAction, m_generation);
    });
}

ZTAbortDialogWindow::~ZTAbortDialogWindow()
{
    std::erase(Windows(), this);
    // Destroyed without finishing (the program or the control is going): the control must not
    // keep a presenter of a window that is gone, nor the dialog marked up.
    if (!m_reported) {
        // The same two steps as in the finished handler: the presenter is withdrawn first, then
        // the answer goes out, here as Continue.
        m_reported = true;
        m_control.DetachAbortDialogPresenter(m_presenter.get());
        m_control.OnAbortDialogClosed(false, m_options, m_defaultAction, m_generation);
    }
}

// The window deletes itself after it finishes, so the caller must not hold on to the pointer
// beyond that. The window returned may already have ended, when the operation was over before the
// dialog came up.
ZTAbortDialogWindow* ZTAbortDialogWindow::Show(IDirectZentravControl& control, std::uint32_t generation,
                                               QWidget* parent)
{
    auto* w = new ZTAbortDialogWindow(control, generation, parent);
    // Deletion is deferred because the signal is sent from the window's own code. The
    // constructor's handler was connected earlier, so the answer is reported before the window
    // goes.
    connect(w, &QDialog::finished, w, &QObject::deleteLater);
    if (!w->Open()) {
        delete w; // answers Continue: the operation runs on without a window
        return nullptr;
    }
    return w;
}

void ZTAbortDialogWindow::DestroyAllFor(IDirectZentravControl& control)
{
    // Collected first, because each delete erases its window from the shared list and would upset
    // a loop running over it.
    std::vector<ZTAbortDialogWindow*> mine;
    for (ZTAbortDialogWindow* w : Windows())
        if (&w->m_control == &control)
            mine.push_back(w);
    for (ZTAbortDialogWindow* w : mine)
        delete w;
}

bool ZTAbortDialogWindow::Open()
{
    if (!create())
        return false;
    // onInitDialog has run within create and set the state, so this tells whether the control
    // still wanted the dialog.
    if (m_state != ZTAbortDialog::kStateShowing) {
        // Over before it came up: it ends with Continue and is never shown.
        endDialog(zt::ui::kIdCancel);
        return true;
    }
    // Window-modal to the main frame: the frame stays painted and the GUI thread keeps its own
    // event loop instead of running a nested one.
    open();
    return true;
}

void ZTAbortDialogWindow::bindControls()
{
    // Later code tests this pointer before use, so the dialog also works without a bar.
    m_bar = bind<QProgressBar>(kProgressBarId);
    bind<zt::ui::CheckBox>(kAskAcquisitionId);
    bind<zt::ui::CheckBox>(kAskModeId);
    bind<zt::ui::RadioButton>(kAlwaysWaitId);
    bind<zt::ui::RadioButton>(kAlwaysAbortId);
    onNotify(kAskModeId, zt::ui::nc::BN_CLICKED, [this] { OnAskMode(); });
    onNotify(kAskAcquisitionId, zt::ui::nc::BN_CLICKED, [this] { OnAskAcquisition(); });
    onNotify(kAlwaysAbortId, zt::ui::nc::BN_CLICKED, [this] { OnRadio(true); });
    onNotify(kAlwaysWaitId, zt::ui::nc::BN_CLICKED, [this] { OnRadio(false); });
}

bool ZTAbortDialogWindow::onInitDialog()
{
    const zt::gdi::LOGFONT appFont = ZTGetViewServices().GetAppLogFont();
    setFont(ZTQFontFromLogFont(appFont));
    // The operation is over, or its owner closed the dialog before it came up: no set-up.
    if (!m_control.BeginAbortDialog(m_generation, m_presenter.get())) {
        m_state = ZTAbortDialog::kStateCloseAtOnce;
        return true;
    }
    // Has to come before SetTotalTime below: SetElapsedTime does nothing in another state, and the
    // first progress text would be missing.
    m_state = ZTAbortDialog::kStateShowing;
    if (QWidget* message = item(kMessageId)) {
        zt::gdi::LOGFONT bold = appFont;
        bold.lfWeight = 700;
        message->setFont(ZTQFontFromLogFont(bold));
    }
    // Always abort is preselected, and UpdateDefaultAction then fits it to the options. With none
    // set, the action is 0 and the radio buttons are disabled; with the mode option set, the
    // preselection is read and the action becomes 1; with only the acquisition option, Always wait
    // is ticked and the action is 0.
    checkItem(kAlwaysWaitId, 0);
    checkItem(kAlwaysAbortId, 1);
    checkItem(kAskAcquisitionId, (m_options & ZTAbortDialog::kDoNotAskThisAcquisition) ? 1 : 0);
    checkItem(kAskModeId, (m_options & ZTAbortDialog::kDoNotAskThisMode) ? 1 : 0);
    // Not asking for the whole mode includes the current acquisition, so the narrower box is
    // disabled.
    enableItem(kAskAcquisitionId, !(m_options & ZTAbortDialog::kDoNotAskThisMode));
    UpdateDefaultAction();
    SetTotalTime(m_model.GetTotal(), m_model.GetElapsed());

    m_tips = std::make_unique<zt::ui::ToolTips>();
    m_tips->addTool(item(kAskAcquisitionId), zt::ui::StringId{kAskAcquisitionId.value});
    m_tips->addTool(item(kAskModeId), zt::ui::StringId{kAskModeId.value});
    m_tips->setMaxTipWidth(300);
    m_tips->setEnabled(true);
    return true;
}

void ZTAbortDialogWindow::done(int code)
{
    // Hidden before the dialog ends, so that no tip stays up over a closing window. The tips do
    // not exist when set-up stopped early.
    if (m_tips)
        m_tips->hide();
    zt::ui::Dialog::done(code);
}

std::intptr_t ZTAbortDialogWindow::onMessage(const zt::ui::Message& m)
{
    // A request of another operation is dropped: this window belongs to its own.
    if (m.msg == kMsgClose) {
        // Takes the same path as the Continue button, so the answer is reported through the
        // finished handler.
        if (m.wParam == m_generation && !m_reported)
            onCommand(zt::ui::kIdCancel);
        return 0;
    }
    if (m.msg == kMsgProgress) {
        // The message must belong to this operation, the window must be set up, and the control
        // must not have moved on to a newer operation, whose figures the model would then hold.
        if (m.wParam == m_generation && m_state == ZTAbortDialog::kStateShowing &&
            m_control.GetAbortDialogGeneration() == m_generation) {
            const int32_t total = m_model.GetTotal();
            // A changed total needs a new bar range and perhaps other wording; otherwise only the
            // elapsed part is refreshed.
            if (total != m_total)
                SetTotalTime(total, m_model.GetElapsed());
            else
                SetElapsedTime(m_model.GetElapsed());
        }
        return 0;
    }
    return zt::ui::Dialog::onMessage(m);
}

void ZTAbortDialogWindow::SetTotalTime(std::int32_t total, std::int32_t elapsed)
{
    // Stored before SetElapsedTime runs, which formats its text from this total.
    m_total = total;
    if (m_bar) {
        if (total == ZTAbortDialog::kTotalUnknown) {
            // A range of 0 to 1 standing at 0 draws an empty bar, and disabling it shows that
            // there is no measure of progress.
            m_bar->setRange(0, 1);
            m_bar->setValue(0);
            m_bar->setEnabled(false);
        } else if (total == ZTAbortDialog::kTotalPercent) {
            // A percent total belongs to a decimation, so the title and the question change and
            // the elapsed value is shown on a scale of 0 to 100.
            setWindowTitle(QString::fromLatin1(kCaptionDecimation));
            setItemText(kMessageId, kMessageDecimation);
            m_bar->setRange(0, 100);
            m_bar->setEnabled(true);
        } else {
            // A range of 0..0 would draw a busy indicator: the bar spans at least one step.
            m_bar->setRange(0, std::max(total, 1));
            m_bar->setEnabled(true);
        }
    }
    SetElapsedTime(elapsed);
}

void ZTAbortDialogWindow::SetElapsedTime(std::int32_t elapsed)
{
    if (m_state != ZTAbortDialog::kStateShowing)
        return;
    // The text is refreshed at each call, but the bar moves only when the formatted progress asks
    // for it.
    const ZTAbortProgress p = ZTFormatAbortProgress(m_total, elapsed);
    m_text = p.text;
    setItemText(kProgressTextId, m_text);
    // The bar ignores values outside its range; a clamped one keeps it moving to its end.
    if (p.moveBar && m_bar)
        m_bar->setValue(std::clamp(p.position, m_bar->minimum(), m_bar->maximum()));
    update();
}

// Brings the radio buttons and m_defaultAction into line with m_options; each handler that changes
// an option or a radio button ends here. The default action can be chosen only while at least one
// of the two options is set.
void ZTAbortDialogWindow::UpdateDefaultAction()
{
    const bool any = m_options & (ZTAbortDialog::kDoNotAskThisAcquisition | ZTAbortDialog::kDoNotAskThisMode);
    enableItem(kAlwaysAbortId, any);
    enableItem(kAlwaysWaitId, any);
    enableItem(kDefaultActionId, any);
    if (!any) {
        // Without an option the dialog will ask again, so there is no default to keep. The ticks
        // stay as they are and are read again once the mode box is ticked.
        m_defaultAction = 0;
        return;
    }
    if (m_options & ZTAbortDialog::kDoNotAskThisMode) {
        // The radio button is the source here and the field follows it, so a tick has to be set
        // before this method is called.
        m_defaultAction = isItemChecked(kAlwaysAbortId) ? 1 : 0;
    } else {
        m_defaultAction = 0;
        checkItem(kAlwaysAbortId, 0);
    }
    // Always abort already agrees with the action in both branches; only its partner has to be set
    // to the opposite.
    checkItem(kAlwaysWaitId, m_defaultAction == 0 ? 1 : 0);
}

void ZTAbortDialogWindow::OnAskMode()
{
    const bool on = isItemChecked(kAskModeId) != 0;
    if (on)
        m_options |= ZTAbortDialog::kDoNotAskThisMode;
    else
        m_options &= ~ZTAbortDialog::kDoNotAskThisMode;
    // Only the box is disabled: an acquisition option that was already set stays in m_options and
    // counts again when the mode box is cleared.
    enableItem(kAskAcquisitionId, !on);
    UpdateDefaultAction();
}

void ZTAbortDialogWindow::OnAskAcquisition()
{
    if (isItemChecked(kAskAcquisitionId))
        m_options |= ZTAbortDialog::kDoNotAskThisAcquisition;
    else
        m_options &= ~ZTAbortDialog::kDoNotAskThisAcquisition;
    UpdateDefaultAction();
}

void ZTAbortDialogWindow::OnRadio(bool abort)
{
    // Both ticks are set as a pair before UpdateDefaultAction, which reads Always abort when the
    // mode option is on. Clicking Always abort then gives action 1, and clicking Always wait gives
    // 0.
    checkItem(abort ? kAlwaysAbortId : kAlwaysWaitId, 1);
    checkItem(abort ? kAlwaysWaitId : kAlwaysAbortId, 0);
    m_defaultAction = abort ? 1 : 0;
    UpdateDefaultAction();
}
