#pragma once
// "Acquisition in progress" (dialog 400): the window of a board control's abort dialog. One is made
// on the user-interface thread for each operation that asks, shows the control's ZTAbortDialog
// model while it exists, and is destroyed after it; the model stays with its control.
//
// The capture and transfer threads never touch it: they update the model and post "progress" and
// "close" through the presenter the window installs, each carrying the operation's generation.
// The window comes up through the control's BeginAbortDialog, which refuses an operation that is
// over or that already asked it to close; it then ends with Continue without ever being shown.
// Its answer reaches the control's OnAbortDialogClosed when it finishes.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ZTAbortDialog.h"
#include "ui/dialog.h"
#include "ui/tooltip.h"
#endif

class IDirectZentravControl;
class QProgressBar;

class ZTAbortDialogWindow : public zt::ui::Dialog {
    Q_OBJECT
public:
    static constexpr std::uint32_t IDD = 400;
    static constexpr zt::ui::ControlId kAskAcquisitionId{1004};
    static constexpr zt::ui::ControlId kAskModeId{1011};
    static constexpr zt::ui::ControlId kAlwaysWaitId{1138};
    static constexpr zt::ui::ControlId kAlwaysAbortId{1143};
    static constexpr zt::ui::ControlId kProgressBarId{1216};
    static constexpr zt::ui::ControlId kProgressTextId{1217};
    static constexpr zt::ui::ControlId kMessageId{1218};
    static constexpr zt::ui::ControlId kDefaultActionId{1219};

    // Posted to the window: the model's total or elapsed time changed (wParam: generation).
    static constexpr std::uint32_t kMsgProgress = 0x8000 + 40;

    // The window for the control's operation `generation`; its answers start from the model's.
    // The control must outlive the window (DestroyAllFor ends the windows of a control that goes).
    ZTAbortDialogWindow(IDirectZentravControl& control, std::uint32_t generation, QWidget* parent = nullptr);
    ~ZTAbortDialogWindow() override;

    // Builds the window and, unless the operation is over or its close came first, opens it
    // window-modal to its parent (no nested event loop). A window that is not to show finishes at
    // once with IDCANCEL. False only when the window could not be built.
    bool Open();

    // Makes and opens the window for a "show" request; it deletes itself after it finished.
    static ZTAbortDialogWindow* Show(IDirectZentravControl& control, std::uint32_t generation, QWidget* parent);
    // Destroys the control's windows without an answer (the control is going). GUI thread.
    static void DestroyAllFor(IDirectZentravControl& control);

    // The window parts of the model's SetTotalTime and SetElapsedTime: caption, message, bar range
    // and state for the total, then the progress text and bar position for the elapsed value.
    void SetTotalTime(std::int32_t total, std::int32_t elapsed);
    void SetElapsedTime(std::int32_t elapsed);
    // Enables the radios and the group and sets the default action from the do-not-ask flags.
    void UpdateDefaultAction();

    std::uint32_t GetGeneration() const { return m_generation; }
    std::uint32_t GetOptions() const { return m_options; }
    std::uint8_t GetDefaultAction() const { return m_defaultAction; }
    int32_t GetState() const { return m_state; }
    const std::string& GetProgressText() const { return m_text; }
    QProgressBar* GetProgressBar() const { return m_bar; }
    zt::ui::ToolTips* GetToolTips() const { return m_tips.get(); }

    std::intptr_t onMessage(const zt::ui::Message& m) override;

protected:
    void bindControls() override;
    bool onInitDialog() override;
    void done(int code) override;

private:
    class Presenter;
    void OnAskMode();
    void OnAskAcquisition();
    void OnRadio(bool abort);

    IDirectZentravControl& m_control;
    ZTAbortDialog& m_model;
    const std::uint32_t m_generation;
    std::unique_ptr<Presenter> m_presenter;
    std::unique_ptr<zt::ui::ToolTips> m_tips;
    QProgressBar* m_bar = nullptr;
    std::string m_text;
    std::uint32_t m_options = 0;
    std::uint8_t m_defaultAction = 0;
    int32_t m_total = ZTAbortDialog::kTotalUnknown;
    // 0 made, 2 showing, 1 closed or to close at once (the model's values).
    int32_t m_state = ZTAbortDialog::kStateReset;
    bool m_reported = false;
};

// Registers template 400 and its strings (once); the window does it when it is first made.
void ZTRegisterAbortDialogResources();
