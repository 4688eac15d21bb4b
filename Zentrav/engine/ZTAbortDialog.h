#pragma once
// The acquisition-progress dialog as the capture control sees it: the operator's remembered answers,
// the expected and elapsed time, and whether the window is coming up, showing or to close at once.
// The window itself lives in the displays and talks to this model through a presenter; the engine
// never touches it directly, it only posts requests to it, so the capture thread never waits on the
// user-interface thread.
//
// Every field is safe to read and write from any thread; the control serialises the state changes
// that must go together under its request lock. The presenter is installed, removed and called
// only under that lock, so a window that goes can never be called after it went.
#include <atomic>
#include <cstdint>
#include <string>

// What the dialog window offers the model. Both calls only post a request (carrying the
// operation's generation) to the window's thread and return at once; they may be made from any
// thread that holds the control's request lock.
class IZTAbortDialogPresenter {
public:
    virtual ~IZTAbortDialogPresenter() = default;
    // Closes the window as its Continue button would (WM_COMMAND IDCANCEL).
    virtual void PostClose() = 0;
    // The total or elapsed time changed while the window shows: redraw text and progress bar.
    virtual void PostProgress() = 0;
};

// Texts of the dialog's progress line (string table entries 33065 and 33053).
inline constexpr const char kZTTextTimeRemaining[] = "Time remaining: ";
inline constexpr const char kZTTextUndefined[] = "Undefined";
inline constexpr const char kZTTextPercentCompleted[] = "Percent completed: ";

// What the window shows for a total and an elapsed value: the progress line and, unless the
// duration is unknown (the bar is then left as it is), the bar's position.
struct ZTAbortProgress {
    std::string text;
    bool moveBar = false;
    int32_t position = 0;
};
ZTAbortProgress ZTFormatAbortProgress(int32_t total, int32_t elapsed);

class ZTAbortDialog {
public:
    // Option word bits.
    static constexpr uint32_t kDoNotAskThisAcquisition = 0x1;
    static constexpr uint32_t kDoNotAskThisMode = 0x10;

    // State values.
    static constexpr int32_t kStateReset = 0;      // reset for a new operation
    static constexpr int32_t kStateCloseAtOnce = 1; // closed, or to close as soon as it comes up
    static constexpr int32_t kStateShowing = 2;     // the window is up

    // Total-time values with a meaning of their own.
    static constexpr int32_t kTotalUnknown = -1;
    static constexpr int32_t kTotalPercent = -100;

    // The remembered answers come from the application options NoDialog and AlwaysAbort.
    ZTAbortDialog(bool noDialog = false, bool alwaysAbort = false);
    ZTAbortDialog(const ZTAbortDialog&) = delete;
    ZTAbortDialog& operator=(const ZTAbortDialog&) = delete;

    uint32_t GetOptions() const { return options_.load(); }
    void SetOptions(uint32_t options) { options_.store(options); }
    void ClearOptionBits(uint32_t bits) { options_.fetch_and(~bits); }
    uint8_t GetAlwaysAbort() const { return alwaysAbort_.load(); }
    void SetAlwaysAbort(uint8_t value) { alwaysAbort_.store(value); }

    int32_t GetState() const { return state_.load(); }
    void SetState(int32_t state) { state_.store(state); }

    // Sets the expected duration in tenths of a second (kTotalUnknown, or kTotalPercent for a
    // percentage) and then the elapsed value; answers what SetElapsedTime answers.
    bool SetTotalTime(int32_t total, int32_t elapsed);
    // Stores the elapsed value (tenths of a second, or percent). False when the dialog is not worth
    // showing: outside percent mode, when fewer than 3 seconds are left or the duration is unknown.
    bool SetElapsedTime(int32_t elapsed);
    int32_t GetTotal() const { return total_.load(); }
    int32_t GetElapsed() const { return elapsed_.load(); }

    // Closing as the owner does it: a showing window is asked to close; a window that is only
    // coming up is marked to close at once.
    void Close();

    // The window's presenter; null while there is no window (then closing only marks the state).
    void SetPresenter(IZTAbortDialogPresenter* presenter) { presenter_.store(presenter); }
    IZTAbortDialogPresenter* GetPresenter() const { return presenter_.load(); }

private:
    std::atomic<uint32_t> options_;
    std::atomic<uint8_t> alwaysAbort_;
    std::atomic<int32_t> state_{kStateReset};
    std::atomic<int32_t> total_{kTotalUnknown};
    std::atomic<int32_t> elapsed_{0};
    std::atomic<IZTAbortDialogPresenter*> presenter_{nullptr};
};
