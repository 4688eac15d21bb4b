#pragma once
// The process-wide services of the application: the opened boards, the driver-access lock, the
// continuous-capture pause, the deep-memory buffer size with its bounds, and the opening and
// closing of the boards. The engine and the model reach them through the service interfaces they
// declare (engine, capture and card services); the application object installs one of these.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ZTCaptureServices.h"
#include "gdi/objects.h"
#include "model/ZTCardServices.h"
#include "model/ZTCommandLineInfo.h"
#include "win/named_mutex.h"

class ZTCard;
class IZTSystemLink;

// Texts of the board opening.
inline constexpr const char kZTTextNoResourceService[] =
    "Zentrav could not connect to the Resource Manager service.\nCheck to see if the service has been "
    "installed and is running.";                                                                  // 109
inline constexpr const char kZTTextNoSystem[] =
    "No Kyrotan system or virtual system was found.\nIf you do not have an actual Kyrotan system\na "
    "virtual system can be created with the Kyrotan\nManager utility.";                            // 110
inline constexpr const char kZTTextDriverMemory[] = "The Kyrotan driver has encountered a memory error."; // 111
inline constexpr const char kZTTextAllInUse[] =
    "All Kyrotan systems are currently in use.\nPlease free 1 or more systems and restart the program."; // 112
inline constexpr const char kZTTextDriverVersion[] = "This program requires Kyrotan Driver version %d.%d or higher."; // 435
inline constexpr const char kZTTextNotEnoughMemory[] =
    "There is not enough memory to run this application.\nTry to exit other applications or increase "
    "the amount of the virtual memory.";                                                           // 450
inline constexpr const char kZTTextUnknownError[] = "Unknown error";
inline constexpr const char kZTTextDigitalSkipped[] =
    "No usable Kyrotan system was found: digital boards are skipped.\nStart Zentrav with the switch /digital to "
    "use them.";
// The main window's message that re-arms continuous capture of the board in slot wParam.
inline constexpr uint32_t kZTMsgRearmCapture = 0x8000 + 6;

inline constexpr const char kZTTextComponentsMissing[] =
    "One or more components missing.\nProgram can not continue.\nTry to reinstall program."; // 33026

// What the machine can give to deep-memory buffers. Linux has no working-set call, so the standard
// provider answers that it is missing; tests inject both forms.
class IZTMemoryProvider {
public:
    virtual ~IZTMemoryProvider() = default;
    virtual int64_t TotalPhysicalBytes() = 0;
    virtual int64_t AvailableVirtualBytes() = 0;
    virtual int64_t PageSize() = 0;
    // False when the system has no working-set call.
    virtual bool HasWorkingSetCalls() = 0;
    virtual bool GetWorkingSetSize(uint64_t* minimum, uint64_t* maximum) = 0;
    virtual bool SetWorkingSetSize(uint64_t minimum, uint64_t maximum) = 0;
};

// Physical memory from sysconf, available virtual memory from RLIMIT_AS (unlimited: the largest
// int64), no working-set call.
class ZTSystemMemoryProvider : public IZTMemoryProvider {
public:
    int64_t TotalPhysicalBytes() override;
    int64_t AvailableVirtualBytes() override;
    int64_t PageSize() override;
    bool HasWorkingSetCalls() override { return false; }
    bool GetWorkingSetSize(uint64_t*, uint64_t*) override { return false; }
    bool SetWorkingSetSize(uint64_t, uint64_t) override { return false; }
};

// Gives boards that share a name the suffixes "-1", "-2", ... per name, in array order.
void ZTNumberDuplicateNames(std::vector<std::string>& names);

class ZTAppServices : public IZTCaptureServices, public IZTCardServices {
public:
    static constexpr int64_t kDefaultDMUpperBound = int64_t{256} << 20;
    static constexpr int64_t kDefaultDMBufferSize = int64_t{128} << 20;
    static constexpr int64_t kDefaultDMLowerBound = int64_t{16} << 20;

    // The memory provider must outlive this object; null uses the system's. `probe`, when given,
    // replaces the creation of a data-object buffer that tells whether the library works.
    explicit ZTAppServices(IZTMemoryProvider* memory = nullptr, std::function<bool()> probe = {});
    ~ZTAppServices() override;
    ZTAppServices(const ZTAppServices&) = delete;
    ZTAppServices& operator=(const ZTAppServices&) = delete;

    // Copies the options of the parsed command line (abort delay, perfmeas, hwtimeout, driver-lock
    // time-out, altsync, precision).
    void ApplyCommandLine(const ZTCommandLineInfo& info);

    // ---- boards ----
    // Opens the boards the driver offers (only `cardindex` when non-zero) and numbers equal
    // names. True when at least one board was opened; otherwise GetStartupErrorText says why.
    // A board that is not kept has its driver system closed.
    bool OpenBoards(const ZTCommandLineInfo& info);
    // Probes the data-object library, opens the boards, then sets the deep-memory bounds and the
    // working-set budget. A failed probe opens nothing and reports missing components.
    bool InitBoards(const ZTCommandLineInfo& info);
    // Closes every board's driver system and deletes the boards, in array order.
    void FreeBoards();
    int GetCardCount() const { return static_cast<int>(cards_.size()); }
    ZTCard* GetCard(int slot) const;
    // The next board that no system owns yet, from the cursor on; null at the end.
    ZTCard* GetNextFreeCard();
    // Where GetNextFreeCard looks next.
    int GetNextFreeCardCursor() const { return nextFreeCard_; }
    // The system's board, or with null the first board (null when there is none).
    ZTCard* GetCardOfSystem(IZTSystemLink* system) const;
    // Re-arms continuous capture of the board in this slot; 0.
    int RearmCapture(int slot);
    const std::string& GetStartupErrorText() const { return startupError_; }

    // ---- deep memory ----
    void SetDMBufferSize(int64_t bytes);
    void RaiseDMBufferLowerBound(int64_t bytes);
    int64_t GetDMBufferSize() const { return dmSize_.load(); }
    int64_t GetDMUpperBound() const { return dmUpper_; }
    int64_t GetDMLowerBound() const { return dmLower_; }
    int32_t GetWorkingSetBudget() const { return workingSet_.load(); }
    // Lowers and raises the bounds for the opened boards and sets the working-set budget.
    void SetDeepMemoryBounds();

    // ---- label font ----
    // Creates the application font (face "ZTArial", height 15, weight 400, ANSI character set)
    // when the label face can be drawn; false when it cannot (the start-up then reports missing
    // components). Needs a Qt GUI application.
    bool CreateAppFont();
    // Copies the application font's LOGFONT; false when it was never created.
    bool GetAppLogFont(zt::gdi::LOGFONT* out) const;

    // ---- options ----
    uint8_t GetPrecision() const { return precision_; }
    uint32_t GetDriverTimeoutMs() const { return driverTimeoutMs_; }

    // ---- IZTEngineServices ----
    bool IsHwTimeoutSwitch() const override { return hwTimeout_; }
    // Waits at most the driver-lock time-out; a holder that died counts as acquired. Recursive
    // for the thread that holds it.
    bool LockDriverAccess() override;
    void UnlockDriverAccess() override;

    // ---- IZTCaptureServices ----
    uint32_t GetContinuousCaptureDelay() override;
    bool IsRearmInThread() const override { return rearmInThread_; }
    bool IsPerfMeas() const override { return perfMeas_; }
    bool GetNoDialog() const override { return noDialog_.load(); }
    bool GetAlwaysAbort() const override { return alwaysAbort_.load(); }
    void SetNoDialog(bool on) override { noDialog_.store(on); }
    void SetAlwaysAbort(bool on) override { alwaysAbort_.store(on); }
    int64_t GetBufferSize() const override { return dmSize_.load(); }
    int32_t GetDefaultDecimMethod() const override { return decimMethod_.load(); }
    // Anything but 1 (every step-th sample) is 0 (min/max pairs).
    void SetDefaultDecimMethod(int32_t method) { decimMethod_.store(method == 1 ? 1 : 0); }
    int64_t GetTransferPieceSize() const override { return workingSet_.load(); }
    uint32_t GetAbortDelayMs() const override { return static_cast<uint32_t>(abortDelayMs_); }
    // WM_APP+6 with the slot to the main window, whose handler calls RearmCapture; without a main
    // window the re-arm runs here (RearmCapture is safe on the capture thread).
    void PostRearmCapture(uint32_t slot) override;
    void PostDriverMessage(const std::string& text) override;
    void PostCaptureStateChanged() override;
    void DebugOutput(std::string_view text) override;
    // Posts "show" to the user-interface thread, which opens the control's abort dialog window-
    // modal to the main window; false when there is no main window.
    bool PostShowAbortDialog(IDirectZentravControl& control, uint32_t generation) override;
    // Drops the control's pending "show" requests and, on the user-interface thread, ends its
    // dialog window.
    void ForgetControl(IDirectZentravControl& control) override;

    // ---- IZTCardServices ----
    // The Deep View notice, modal over the main window; *showAgain is what its check box says.
    int RunDecimationInfoDialog(bool entering, int64_t recordSize, int64_t limit, bool* showAgain) override;
    // Sent to the main window (the system travels as lParam); 0 when there is none.
    intptr_t SendMainWindowMessage(uint32_t message, IZTSystemLink* system) override;
    int64_t GetDeepMemoryBufferSize() const override { return dmSize_.load(); }
    bool GetLabelFont(ZTLabelFont* font) const override;
    void Sleep(uint32_t ms) override;
    // The main frame's SuperRes switch and factor once a frame has installed its handlers; the
    // window-less behaviour before.
    void ToggleSuperRes(ZTCard* card) override;
    void SetSuperResFactor(ZTCard* card, uint32_t factor, bool selectInCombo) override;
    void FillSuperResCombo(ZTCard* card) override;
    struct SuperResHandlers {
        std::function<void(ZTCard*)> toggle;
        std::function<void(ZTCard*, uint32_t, bool)> setFactor;
        std::function<void(ZTCard*)> fill;
    };
    // Empty handlers bring the window-less behaviour back.
    void SetSuperResHandlers(SuperResHandlers handlers) { superRes_ = std::move(handlers); }

protected:
    // Creates one data-object buffer and releases it: whether the data-object library works.
    virtual bool ProbeDataObjectLibrary();

private:
    void AdjustWorkingSet();

    std::unique_ptr<IZTMemoryProvider> ownMemory_;
    IZTMemoryProvider* memory_;
    std::function<bool()> probe_;
    SuperResHandlers superRes_;
    std::vector<ZTCard*> cards_;
    int32_t nextFreeCard_ = 0;
    std::string startupError_;

    int64_t dmUpper_ = kDefaultDMUpperBound;
    std::atomic<int64_t> dmSize_{kDefaultDMBufferSize}; // read by capture threads
    int64_t dmLower_ = kDefaultDMLowerBound;
    std::atomic<int32_t> workingSet_{0};
    std::unique_ptr<zt::gdi::Font> appFont_;

    int32_t abortDelayMs_ = 10000;
    uint32_t driverTimeoutMs_ = 100;
    uint8_t precision_ = 1;
    bool hwTimeout_ = false;
    bool perfMeas_ = false;
    bool rearmInThread_ = true;
    std::atomic<bool> noDialog_{false};
    std::atomic<bool> alwaysAbort_{false};
    std::atomic<int32_t> decimMethod_{0};
    zt::win::NamedMutex driverMutex_;
    // "show" requests on their way to the user-interface thread, per control; a control that
    // goes is removed, so a late request never reaches it.
    std::mutex showMutex_;
    std::map<IDirectZentravControl*, int> pendingShows_;
    // One capture-state refresh on its way at a time, however fast the boards capture.
    std::shared_ptr<std::atomic<bool>> captureStatePending_ = std::make_shared<std::atomic<bool>>(false);
    // Expires with this object: a request that arrives later does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
