#pragma once
// The wait window of long saves as the engine sees it: caption and message, a percentage, and the
// caller's continue flag that the window's Cancel clears. The window itself lives in the shell and
// talks to this model through a presenter that the program installs at start-up; without one (the
// engine's own tests, a program without windows) every dialog runs headless: each call only
// updates the model and Cancel can come only from a caller.
//
// The dialog belongs to the user-interface thread (only saves made there ask for progress); the
// presenter's calls (and its Cancel) run on that thread between the writer's steps, while
// PumpMessages lets the program handle what is pending.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ZTQuaddleWaitDialog;

// What the wait window offers the model. The window shows itself (disabling the main window) when
// it is made and goes (enabling it again) on Close.
class IZTWaitDialogPresenter {
public:
    virtual ~IZTWaitDialogPresenter() = default;
    // The percentage changed (already clamped to 0..100): show "%d%%" and move the bar.
    virtual void ShowProgress(int percent) = 0;
    // The message line changed.
    virtual void ShowText(const std::string& text) = 0;
    // The dialog closes: the window goes and the main window is enabled again.
    virtual void Close() = 0;
};

class ZTQuaddleWaitDialog {
public:
    // Makes the window for a dialog (its caption and message are set). Null: no window.
    using PresenterFactory = std::function<std::unique_ptr<IZTWaitDialogPresenter>(ZTQuaddleWaitDialog&)>;

    // Caption from string `captionId`, message from `textId` (-1: empty); shows the window when a
    // presenter factory is installed. `continueFlag` may be null (then Cancel only closes).
    ZTQuaddleWaitDialog(int* continueFlag, uint32_t captionId, int32_t textId);
    // The same with the texts themselves; null gives an empty text.
    ZTQuaddleWaitDialog(int* continueFlag, const char* caption, const char* text);
    ~ZTQuaddleWaitDialog();
    ZTQuaddleWaitDialog(const ZTQuaddleWaitDialog&) = delete;
    ZTQuaddleWaitDialog& operator=(const ZTQuaddleWaitDialog&) = delete;

    // Points the dialog at another flag (the caller sets it to 1 first).
    void SetContinueFlag(int* flag) { m_continue = flag; }
    // Clamps to 0..100 and shows it; pumps nothing.
    void SetProgress(int percent);
    void SetText(const std::string& text);
    // The window goes; later calls only update the model.
    void Close();
    // What the window's Cancel button (or Escape) does: clears the continue flag, then closes.
    void Cancel();

    // Handles everything pending so that windows paint and Cancel can be pressed between the steps
    // of a long save; false once the program was asked to quit (the request stays). GUI thread.
    static bool PumpMessages();

    // The program installs its window maker once at start-up (null: headless dialogs). GUI thread.
    static void SetPresenterFactory(PresenterFactory factory);
    // What PumpMessages runs (null: the UI services' pump alone). GUI thread.
    static void SetPump(bool (*pump)());

    bool IsOpen() const { return m_open; }
    bool ShouldContinue() const { return !m_continue || *m_continue != 0; }
    int GetProgress() const { return m_progress; }
    const std::string& GetCaption() const { return m_caption; }
    const std::string& GetText() const { return m_text; }

private:
    int* m_continue = nullptr;
    std::string m_caption;
    std::string m_text;
    int m_progress = 0;
    bool m_open = true;
    std::unique_ptr<IZTWaitDialogPresenter> m_presenter;
};
