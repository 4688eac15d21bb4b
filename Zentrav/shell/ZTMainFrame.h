#pragma once
// The operator's window: menus, the main tool bar with the SuperRes combo, the status bar, the
// four docking bars, the accelerators, the routing of commands to the active system and the
// application-wide messages that boards and capture threads send.
//
// Commands take the route main frame -> active view -> its document -> child frame ->
// application: the frame's own table (which forwards the capture commands to the active system)
// has the first say, so its update rules hold whatever view is active.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ZTCardServices.h"
#include "model/ZTSystemServices.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTDisplayPrprtBar.h"
#include "panels/ZTSystemPrprtBar.h"
#include "shell/ZTWatchBar.h"
#include "ui/mainframe.h"
#include "views/ZTAxViewBars.h"
#include "views/ZTView.h"
#endif

class ZTCard;
class ZTChannel;
class ZTDisplay;
class ZTSystem;
class IZTAxViewBars;
class QComboBox;

namespace zt::ui {
class DocTemplate;
class View;
} // namespace zt::ui

// The frame's commands and messages.
namespace ztframe {
using zt::ui::CommandId;
inline constexpr CommandId LoadChannel{32922};
inline constexpr CommandId SaveChannel{32927};
inline constexpr CommandId SaveSetup{32966};
inline constexpr CommandId LoadSetup{32967};
inline constexpr CommandId AutoSaveSetup{32968};
inline constexpr CommandId SaveSignalFilesDirectory{33125};
inline constexpr CommandId Math{32970};
inline constexpr CommandId SubChannel{32992};
inline constexpr CommandId AveragedChannel{32993};
inline constexpr CommandId Fft{32971};
inline constexpr CommandId ExtendedMath{32973};
inline constexpr CommandId AutoSavePlayBack{32972};
inline constexpr CommandId SplitFilePlayBack{33138};
inline constexpr CommandId MathAveragingSubChannel{32991};
inline constexpr CommandId WaveformParameters{33019};
inline constexpr CommandId Preferences{32975};
inline constexpr CommandId ViewSystems{32930};
inline constexpr CommandId ViewDisplays{32932};
inline constexpr CommandId ViewChannels{32931};
inline constexpr CommandId ViewInfoView{32959};
inline constexpr CommandId ViewToolbar{32960};
inline constexpr CommandId FullScreen{32937};
inline constexpr CommandId EnableSuperRes{32977};
inline constexpr CommandId SuperResButton{32978};
inline constexpr CommandId DeepMemoryZoom{33161};
inline constexpr CommandId PowerOnControl{32996};
// Ctrl+F1 and Ctrl+F2, Ctrl+F3 and Ctrl+F4: a step down, then up, of the time base and of the
// vertical scale.
inline constexpr CommandId TimeBaseStepDown{33143};
inline constexpr CommandId TimeBaseStepUp{33142};
inline constexpr CommandId VertScaleStepDown{33145};
inline constexpr CommandId VertScaleStepUp{33144};
inline constexpr CommandId ScrollToStart{33146};
inline constexpr CommandId ScrollToEnd{33147};
inline constexpr CommandId ScrollPageLeft{33148};
inline constexpr CommandId ScrollPageRight{33149};
inline constexpr CommandId ArrangeChannels{32935};
inline constexpr CommandId EraseDisplay{32964};
inline constexpr CommandId OverdrawMode{32934};
inline constexpr CommandId TriggerCenterAlign{32925};
inline constexpr CommandId Command33154{33154};
// Commands the frame sends to the pages of the property bars.
inline constexpr CommandId PageTimeBaseUp{1177};
inline constexpr CommandId PageTimeBaseDown{1176};
// One 1-2-5 step smaller, and larger, per division.
inline constexpr CommandId PageScaleDown{1178};
inline constexpr CommandId PageScaleUp{1179};

inline constexpr zt::ui::ControlId SuperResCombo{5010};
inline constexpr std::uint32_t kMenuResourceId = 120;

// WM_APP+2..+6.
inline constexpr std::uint32_t MsgTreeItemToggled = zt::ui::msg::App + 2;
inline constexpr std::uint32_t MsgHidePendingUpdate = zt::ui::msg::App + 3;
inline constexpr std::uint32_t MsgDeepViewSwitch = zt::ui::msg::App + 4;
inline constexpr std::uint32_t MsgDeepViewFit = zt::ui::msg::App + 5;
inline constexpr std::uint32_t MsgRearmCapture = zt::ui::msg::App + 6;

// Help contexts of commands start here.
inline constexpr std::uint32_t kCommandHelpBase = 0x10000;
} // namespace ztframe

// Strings the frame shows.
inline constexpr zt::ui::StringId kZTStrSuperResBits{447};   // "%2d bits"
inline constexpr zt::ui::StringId kZTStrMathMenu{449};       // "Math..."

// What the frame needs of the application object.
class IZTFrameHost {
public:
    virtual ~IZTFrameHost() = default;
    virtual int GetCardCount() const = 0;
    // Re-arms continuous capture of the board in the slot; 0.
    virtual int RearmCapture(int slot) = 0;
    // The system's board, or with null the first board; null when there is none.
    virtual ZTCard* GetCardOfSystem(ZTSystem* system) const = 0;
    virtual int64_t GetDMBufferSize() const = 0;
    // The template of the spectrum views; null when the program has none.
    virtual zt::ui::DocTemplate* GetSpectrumTemplate() const = 0;
};

// The SuperRes combo's items for a board of `bits` bits and records of `length` samples:
// "%2d bits" for bits .. bits + m, m = ceil(log2(length) - 5), never past 24 bits; only the
// board's own resolution while there is no depth (length below 1) or m <= 0.
std::vector<std::string> ZTSuperResItems(uint32_t bits, int64_t length);

// The program's own icon (windows, task bar).
QIcon ZTProgramIcon();

class ZTMainFrame : public zt::ui::MainFrame, public IZTFullScreenFrame {
public:
    // The bars of the frame, in the order of the saved visibility.
    enum Bar { kChannelBar, kSystemBar, kDisplayBar, kInfoBar, kBarCount };

    // What the SuperRes items are made from.
    struct SuperResInputs {
        uint32_t bits = 0;
        int64_t length = 0;  // samples per record: post-trigger depth + pre-trigger size
        uint32_t factor = 1; // from the board control's pending configuration
    };

    ZTMainFrame();
    ~ZTMainFrame() override;

    // Menus (id 120), the main tool bar, the status bar and the four docking bars; false when a
    // part could not be made. Runs once.
    bool LoadFrame();

    // Null (the default) serves the frame from the program's application object.
    void SetHost(IZTFrameHost* host) { host_ = host; }
    IZTFrameHost* Host() const;

    // The active child's active view's document when it is a system; null otherwise.
    ZTSystem* GetActiveSystem() const;
    // The New dialog for a system's New math channel command.
    bool OpenNewChannelDialog(uint32_t channelKinds, uint32_t paneSet) { return RunNewChannelDialog(channelKinds, paneSet); }
    // The active child's active view when it is a display (or derived from one); null otherwise.
    ZTDisplay* GetActiveDisplay() const;
    // The same as a framework view, for code that needs no display members.
    zt::ui::View* GetActiveDisplayView() const;

    // The application's close sequence; onClose asks it. Without one the window closes.
    void SetCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
    bool onClose() override;

    // A second instance asked for the window: maximise and raise it.
    void ActivateFromSecondInstance();

    // ---- property bars ----
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem* system);
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel* channel);
    void RemoveChannelBar(ZTChannel* channel);
    void SetActiveView(zt::ui::View* view, bool force);
    void SelectPropertyBarsForView(zt::ui::View* view);
    void RemoveWatchedChannel(ZTChannel* channel);
    // A display goes: the watch bar drops its row.
    void RemoveWatchedView(zt::ui::View* view);
    // A display's name changed: the watch bar renames its display rows.
    void UpdateWatchViewNames();
    ZTSystemsPrprtBar* GetSystemsBar() const { return systemsBar_; }
    ZTDisplaysPrprtBar* GetDisplaysBar() const { return displaysBar_; }
    ZTChannelsPrprtBar* GetChannelsBar() const { return channelsBar_; }
    ZTWatchControlBar* GetWatchBar() const { return watchBar_; }
    zt::ui::ControlBar* GetBar(Bar which) const;
    QToolBar* GetMainToolBar() const;
    void RebuildWatchTree();
    void RedrawWatchTree();

    // ---- full screen ----
    // Hides the bars (the Info View only while its tree is empty) and maximises; the second
    // toggle shows again exactly the bars that were visible.
    void ToggleFullScreen() override;
    bool IsFullScreen() const override { return fullScreen_; }

    // ---- systems and views ----
    // Steps through the children in MDI order from the active one and activates the first whose
    // display shows a system with this board name; false (the first child active again) when
    // none has it.
    bool ActivateSystemByCardName(const char* cardName);
    // A spectrum view on the active child's document (after ActivateSystemByCardName when a name
    // is given), tiled beside the others; null on failure ("Command failed.") and, without a
    // message, when the new view is no spectrum view.
    zt::ui::View* NewSpectrumView(const char* cardName);
    // The same for the system's document: a child of that system is activated first.
    zt::ui::View* NewSpectrumView(ZTSystem* system);

    // ---- SuperRes ----
    void FillSuperResCombo();
    void SetSuperResFactor(ZTSystem* system, uint32_t factor, bool selectInCombo);
    uint32_t GetSuperResFactor() const;
    void ToggleSuperRes(ZTSystem* system);
    QComboBox* GetSuperResCombo() const { return superResCombo_; }
    void SetSuperResCommandEnabled(bool on) { superResCommandEnabled_ = on; }

    // ---- preferences ----
    // The options dialog, run modally by Preferences (the application installs "Preferences").
    void SetOptionsDialog(std::function<void()> dialog) { optionsDialog_ = std::move(dialog); }

    // ---- desktop ----
    // The desktop asks whether the session may end: always yes, nothing else is done.
    bool OnQueryEndSession() { return true; }

    void onDropFiles(const std::vector<std::string>& paths) override;
    // The main window's own rectangle, kept with the bar layout at close and taken at load.
    void SaveWindowRect() const;
    void LoadWindowRect();
    std::vector<zt::ui::CommandTarget*> commandRoute() const override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;

    // The edit commands act on the focused edit; elsewhere they take the usual route.
    bool hasCommandHandler(zt::ui::CommandId id) const override;
    bool runCommand(zt::ui::CommandId id) override;
    bool runUpdate(zt::ui::CmdUI& ui) override;

protected:
    void showEvent(QShowEvent* e) override;
    // Board and system calls of the frame, overridable so tests can watch them.
    virtual SuperResInputs ReadSuperResInputs(ZTCard* card) const;
    virtual void ApplySuperResFactor(ZTCard* card, uint32_t factor);
    virtual void StopSystemCapture(ZTSystem* system);
    virtual void UpdateBoardDeepViewMode(ZTCard* card, int64_t oldPre, int64_t oldPost, int64_t oldLimit);
    // The system's Deep View switch; true when its views switched.
    virtual bool EnterDeepViewMode(ZTSystem* system);
    virtual bool LeaveDeepViewMode(ZTSystem* system);
    // Raises the decimated display's time base to the finest one its width allows.
    virtual void FitDecDisplayTimeBase(zt::ui::View* decDisplay);
    // The New dialog for the code pair, modal; nothing while another New dialog exists. True when
    // it created a channel.
    virtual bool RunNewChannelDialog(uint32_t channelKinds, uint32_t paneSet);
    // File > "Save Signal Files Directory...": the Split File Save dialog, modal, for `system`.
    virtual void RunSplitFileSaveDialog(ZTSystem* system);

private:
    void BuildCommandTable();
    void BuildToolBar();
    bool BuildBars();
    void OnSuperResSelChange();
    void OnUpdateSuperRes(zt::ui::CmdUI& ui);
    void OnPreferences();
    void ToggleBar(Bar which);
    // The display the accelerators 33142-33149 act on: the active view when it is a display,
    // else the active system's first display.
    zt::ui::View* AcceleratorDisplay() const;
    void ScrollDisplay(int code, bool onlyWithFocus);
    // The live system a message names, or null (the pointer is never followed before it is found
    // among the documents).
    ZTSystem* FindLiveSystem(std::intptr_t param) const;
    std::intptr_t OnDeepViewSwitch(std::intptr_t lParam);
    std::intptr_t OnDeepViewFit(std::intptr_t lParam);
    ZTCard* SuperResCard() const;
    IZTSystemPropertyBar* PagesOf(ZTSystem* system) const;
    QWidget* FocusedEdit() const;

    IZTFrameHost* host_ = nullptr;
    std::function<bool()> closeHandler_;
    std::function<void()> optionsDialog_;
    bool loaded_ = false;
    // Visibility of the Channel, System, Display and Info View bars before full screen.
    bool savedBarVisible_[kBarCount] = {};
    bool fullScreen_ = false;
    QComboBox* superResCombo_ = nullptr;
    ZTChannelsPrprtBar* channelsBar_ = nullptr;
    ZTSystemsPrprtBar* systemsBar_ = nullptr;
    ZTDisplaysPrprtBar* displaysBar_ = nullptr;
    ZTWatchControlBar* watchBar_ = nullptr;
    // What the spectrum views reach of the bars; installed while the frame is loaded.
    std::unique_ptr<IZTAxViewBars> axBars_;
    bool superResCommandEnabled_ = true;
    // The command whose prompt the status bar shows (F1 asks help for it); 0 none.
    std::uint32_t promptCommand_ = 0;
    bool fittedOnScreen_ = false;
};
