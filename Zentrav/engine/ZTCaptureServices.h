#pragma once
// What a board's capture control needs of the application beyond the driver-access lock: the
// options that pace continuous capture, the remembered abort-dialog answers, the deep-memory buffer
// size, and the ways to reach the user and the main window. Everything that reaches a window is
// posted, so the capture thread never waits on the user-interface thread.
//
// The application's start-up installs one object for both service sets (ZTSetEngineServices and
// ZTSetCaptureServices); until then, and in tests that install nothing, the standard services below
// answer with the application's defaults.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ZTEngineServices.h"
#include "win/clock.h"

class IDirectZentravControl;

class IZTCaptureServices : public IZTEngineServices {
public:
    // Pause before each continuous capture: 0 ms while at most one board captures continuously,
    // 80 ms for two, 50 ms x n for n boards.
    virtual uint32_t GetContinuousCaptureDelay() = 0;
    // Re-arm continuous capture on the capture thread (on unless `altsync` was given).
    virtual bool IsRearmInThread() const = 0;
    // The `perfmeas` switch: report the continuous update rate on the debug output.
    virtual bool IsPerfMeas() const = 0;
    // The remembered abort-dialog answers (options NoDialog and AlwaysAbort).
    virtual bool GetNoDialog() const = 0;
    virtual bool GetAlwaysAbort() const = 0;
    // The deep-memory buffer size in bytes (setting BufferSize).
    virtual int64_t GetBufferSize() const = 0;
    // The transfer piece size in bytes.
    virtual int64_t GetTransferPieceSize() const = 0;
    // Posts "re-arm the board in this slot" to the main window (WM_APP+6, the slot in wParam); its
    // handler calls RearmContinuousCapture of that board's control.
    virtual void PostRearmCapture(uint32_t slot) = 0;
    // Posts a message box showing a driver error text.
    virtual void PostDriverMessage(const std::string& text) = 0;
    // The capture thread started waiting for a trigger, saw it, or ended: the windows that show
    // the capture state read it again. Nothing else repaints while a board waits for its trigger.
    virtual void PostCaptureStateChanged() {}
    // The debugger output line sink.
    virtual void DebugOutput(std::string_view text) = 0;

    // ---- board transfer ----
    // The decimation method of deep-memory records (setting DefaultDecimMethod): 0 min/max pairs,
    // 1 every step-th sample.
    virtual int32_t GetDefaultDecimMethod() const { return 0; }
    // How long a transfer may run before its abort dialog opens (`abort_delay`), in ms.
    virtual uint32_t GetAbortDelayMs() const { return 10000; }
    // The operator's answers when the abort dialog closes; the application stores them in its
    // options NoDialog and AlwaysAbort.
    virtual void SetNoDialog(bool) {}
    virtual void SetAlwaysAbort(bool) {}
    // The tick count in ms that paces the abort dialog.
    virtual uint64_t TickCount() { return zt::win::tickCount64(); }
    // Posts "show the control's abort dialog for operation `generation`" to the user-interface
    // thread, which makes the window with the control's ZTAbortDialog as its model and calls
    // OnAbortDialogClosed with that generation when it closes. False when there is no window to
    // show it in (then it is not marked up).
    virtual bool PostShowAbortDialog(IDirectZentravControl&, uint32_t /*generation*/) { return false; }
    // The control is being destroyed (after its threads stopped): whatever was posted for it is
    // dropped and its dialog window ends without reaching it.
    virtual void ForgetControl(IDirectZentravControl&) {}
};

// The application's defaults, with no window to post to: driver messages go to the debug output
// and a posted re-arm reaches nobody (re-arming on the capture thread is the default).
class ZTCaptureServices : public IZTCaptureServices {
public:
    static constexpr int64_t kDefaultBufferSize = int64_t{128} << 20;
    static constexpr int64_t kDefaultTransferPieceSize = 0x7FFFFFFF;

    bool IsHwTimeoutSwitch() const override { return ZTGetEngineServices().IsHwTimeoutSwitch(); }
    bool LockDriverAccess() override { return ZTGetEngineServices().LockDriverAccess(); }
    void UnlockDriverAccess() override { ZTGetEngineServices().UnlockDriverAccess(); }

    uint32_t GetContinuousCaptureDelay() override { return 0; }
    bool IsRearmInThread() const override { return true; }
    bool IsPerfMeas() const override { return false; }
    bool GetNoDialog() const override { return noDialog_.load(); }
    bool GetAlwaysAbort() const override { return alwaysAbort_.load(); }
    void SetNoDialog(bool on) override { noDialog_.store(on); }
    void SetAlwaysAbort(bool on) override { alwaysAbort_.store(on); }
    int64_t GetBufferSize() const override { return kDefaultBufferSize; }
    int64_t GetTransferPieceSize() const override { return kDefaultTransferPieceSize; }
    void PostRearmCapture(uint32_t) override {}
    void PostDriverMessage(const std::string& text) override;
    void DebugOutput(std::string_view text) override;

private:
    std::atomic<bool> noDialog_{false};
    std::atomic<bool> alwaysAbort_{false};
};

// The services in force. Never null.
IZTCaptureServices& ZTGetCaptureServices();
// Installs the application's services (null restores the standard ones). The object must outlive
// every capture control.
void ZTSetCaptureServices(IZTCaptureServices* services);
