#pragma once
// The document of one acquisition system: one board (or none), the list of its channels (at most
// 70), the views that show them (at most 16), the update hints that keep the views in step, and the
// mutexes, events and thread the refresh cycle runs on.
//
// Threads: everything here runs on the user-interface thread except what the refresh thread
// reads: the status word, the flags behind the view kinds, the wait list (under the wait-list
// lock) and the events. The channel list changes only on the user-interface thread; removals
// happen under the channel-list mutex, which the paint handlers try without waiting.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/ZTSystemLink.h"
#include "model/ZTSystemServices.h"
#include "model/ZTSystemView.h"
#include "model/ZTTrace.h"
#include "uicore/document.h"
#include "win/sync.h"
#include "win/thread.h"

class ZTCard;
class ZTChannel;
class IDirectVornBuffer;
class IDirectZentravControl;
class ZTCompositeSettingValue;
class IZTComboList;
class ZTQuaddleWaitDialog;

// The system's commands.
namespace ztcmd {
inline constexpr zt::ui::CommandId NewMathChannel{32923};
inline constexpr zt::ui::CommandId ChannelColor{32913};
inline constexpr zt::ui::CommandId DeleteSelectedChannel{32980};
inline constexpr zt::ui::CommandId AutoSaveSetup{32968};
inline constexpr zt::ui::CommandId PlayAutoSaveRecords{32969};
inline constexpr zt::ui::CommandId WindowNewDisplay{57648};
inline constexpr zt::ui::CommandId NewChannelDisplay{32915};
// Capture menu.
inline constexpr zt::ui::CommandId OneShot{32944};        // Ctrl+1
inline constexpr zt::ui::CommandId Continuous{32945};     // Ctrl+U, Shift+F5
inline constexpr zt::ui::CommandId StopCapture{32943};    // Ctrl+K
inline constexpr zt::ui::CommandId ForceTrigger{32976};   // Ctrl+F
inline constexpr zt::ui::CommandId AbortCapture{32974};   // Ctrl+A
inline constexpr zt::ui::CommandId RequestTransfer{33171}; // Shift+F6, no menu item

// The Capture keys, for the main frame's accelerator table.
struct CaptureKey {
    const char* keys;
    zt::ui::CommandId id;
};
inline constexpr CaptureKey kCaptureKeys[] = {
    {"Ctrl+1", OneShot},      {"Ctrl+U", Continuous},   {"Shift+F5", Continuous},     {"Ctrl+K", StopCapture},
    {"Ctrl+F", ForceTrigger}, {"Ctrl+A", AbortCapture}, {"Shift+F6", RequestTransfer},
};
} // namespace ztcmd

// "Cannot load channel."
inline constexpr zt::ui::StringId kZTStrCannotLoadChannel{33056};
// "OLE INIT FAILED.\nProgram will shut down."
inline constexpr zt::ui::StringId kZTStrOleInitFailed{33028};

// Enabled and checked states of the five Capture menu commands, from the control's state.
struct ZTCaptureCommandStates {
    struct State {
        bool enabled = false;
        bool checked = false;
        bool operator==(const State&) const = default;
    };
    State oneShot, continuous, stop, forceTrigger, abort;
};
ZTCaptureCommandStates ZTGetCaptureCommandStates(bool hasCard, bool continuous, bool running, int32_t fetchesInProgress,
                                                 int32_t printPreviewCount);

// The process-wide identifier of the "Vorn Sig File" clipboard format (0 until the first system
// registers it) and how many times it was registered.
uint16_t ZTGetSigFileClipboardFormat();
int ZTGetSigFileClipboardRegistrations();

// A restore the operator stopped (answer 3: stop and restore every default, 4: stop and choose
// another configuration). It leaves the system's restore untouched and reaches whoever drives the
// whole configuration.
struct ZTRestoreCfgException {
    int answer = 3;
};

class ZTSystem : public zt::ui::Document, public IZTSystemLink, public IZTTraceSystem {
public:
    static constexpr int kMaxChannels = 70;
    static constexpr int kMaxViews = 16;
    static constexpr int32_t kInitialStatusWord = 4;
    static constexpr uint32_t kStatusWordMask = 0x1A;
    // The `view` arguments of AddChannel that are no view.
    static inline zt::ui::View* const kFirstDisplay = nullptr;
    static inline zt::ui::View* const kNoView = reinterpret_cast<zt::ui::View*>(1);

    ZTSystem();
    ~ZTSystem() override;
    ZTSystem(const ZTSystem&) = delete;
    ZTSystem& operator=(const ZTSystem&) = delete;

    // ---- document ----
    bool onNewDocument() override;
    bool onOpenDocument(const std::string& path) override;
    bool saveModified() override { return true; }

    // ---- board ----
    // Stores the card (may be null), lets its channels join, takes its name as title, creates the
    // quit event and starts the refresh thread. Always true.
    bool AttachCard(ZTCard* card);
    // The board channels leave, the capture thread stops, the card is forgotten.
    void DetachCard();
    ZTCard* GetCard() const { return m_card; }
    // The auto-save settings the dialog keeps for this system ("AutoSave" node); null until the
    // dialog first opens for it.
    ZTCompositeSettingValue* GetAutoSaveSetup() const { return m_autoSaveSetup.get(); }
    void SetAutoSaveSetup(std::unique_ptr<ZTCompositeSettingValue> node);

    // ---- channel list ----
    // `view`: a display, kFirstDisplay (the first view that is not a decimated display, when it is
    // a display) or kNoView.
    bool AddChannel(ZTChannel* channel, zt::ui::View* view, bool show);
    bool AddChannel(ZTChannel* channel) override { return AddChannel(channel, kFirstDisplay, true); }
    void RemoveChannel(ZTChannel* channel) override;
    int GetChannelCount() const { return static_cast<int>(m_channels.size()); }
    ZTChannel* GetChannelAt(int index) const;
    // The channel of this system with that serial (ZTChannel::GetSerial), or null: how auto-save
    // progress, posted by a worker, names its channel.
    ZTChannel* FindChannelBySerial(uint64_t serial) const;
    // Appends every channel that depends on `channel` (itself included), in list order; returns
    // the array's size.
    int GetDependentChannels(std::vector<ZTChannel*>* out, const ZTChannel* channel) const;
    ZTChannel* FindChannel(const std::string& name) const;
    ZTChannel* FindChannelByName(const std::string& name) const;
    ZTChannel* FindZoomChannel(int channelNumber, int zoomNumber) const;
    bool IsChannelNumberUsed(int n) const override;
    int GetChannelIndex(const ZTChannel* channel) const;
    bool IsUsedAsSource(const ZTChannel* channel) const;
    ZTChannel* GetSelectedChannel() const { return m_selectedChannel; }
    void SetSelectedChannel(ZTChannel* channel) { m_selectedChannel = channel; }
    // Selects the item "Ch %02d" of the box.
    void SelectChannelNumber(IZTComboList* box, int n) const;

    // ---- channel commands (user-interface thread) ----
    // File > Load Channel: signal files chosen in the open dialog become file channels with
    // traces in `target` (null: the first display).
    void LoadChannel(zt::ui::View* target);
    // File > Save Channel of `channel` (or every channel) as text, signal or parameter files.
    void SaveChannel(ZTChannel* channel);
    // The New dialog for a math channel, unless the system is full.
    void NewMathChannel();
    // Delete selected channel (32980): a derived channel and every channel that depends on it.
    void DeleteSelectedChannel();
    // Colour... (32913) of the selected channel.
    void ChooseSelectedChannelColor();
    // The colour dialog on the channel's colour; its answer, or the colour kept on Cancel, is set
    // with notify.
    static void ChooseChannelColor(ZTChannel* channel);
    // Whether Delete selected channel may remove the channel without stopping the refresh cycle.
    bool CanDeleteChannel(ZTChannel* channel);
    // The active channels as items (the channel as item data), "All" as code -1; the remembered
    // selection (or the selected channel) is selected again, else item 0.
    void FillChannelComboBox(IZTComboList* box, bool addAll, bool boardFedOnly, bool skipDeepMemory,
                             bool cardChannelsOnly);
    // "Ch %02d" for every free number from 2 to 63 (the number as item data), the first selected.
    void FillFreeChannelNumberComboBox(IZTComboList* box) const;
    // For tests: counts a folder's free entries instead of the folder itself (null: the folder).
    static void SetFreeFolderEntryCounter(std::function<int32_t(const std::string&)> counter);

    // ---- restore map ----
    // While a setup restores, the channels that wait for a source, under the name each will
    // carry, with its settings node (owned by the restore's tree).
    void AddRestoreWaiting(const std::string& name, ZTCompositeSettingValue* node) { m_restoreMap[name] = node; }
    bool IsRestoreWaiting(const std::string& name) const { return m_restoreMap.count(name) != 0; }
    const std::map<std::string, ZTCompositeSettingValue*>& GetRestoreMap() const { return m_restoreMap; }
    void ClearRestoreMap() { m_restoreMap.clear(); }

    // ---- queries ----
    void GetCardName(std::string* out) const;
    int GetImageIndex() const;
    int GetAcquisitionStatus() const;
    bool IsCaptureRunning() const;
    void UpdatePropertyBar() override;
    zt::ui::View* GetDecDisplay() const;
    // Also on a null system (true there).
    static bool CanAddView(const ZTSystem* system);
    bool CanAddView() const { return CanAddView(this); }
    // The program's active view, when it is of `kind` (Other: any kind).
    static zt::ui::View* GetActiveView(ZTViewKind kind = ZTViewKind::Other);
    void SetQuitEvent();
    void TogglePowerOnControl();
    IZTSystemPropertyBar* GetSystemPropertyBar() const override { return m_systemBar.get(); }

    // ---- link ----
    void UpdateAllViews(ZTUpdateHint hint, ZTObject* object) override;
    void ClearSuperResMode() override { m_superResMode = false; }
    bool GetSuperResMode() const override { return m_superResMode; }
    void SetSuperResMode(bool on) override { m_superResMode = on; }

    // Counts a board-fed trace shown or hidden. The count never drops below 0; the gate's "open"
    // event is set exactly while it is above 0, and both change under one lock, so a hide racing
    // a gather loses nothing.
    void SetHardwareTraceShown(bool shown) override;
    // Lists the buffer in the cycle under way, asked for that cycle's sequence (every buffer listed
    // there was asked for it, so the board is asked for no capture more). Nothing before the first
    // gather, and while the list is reset: the next gather lists it.
    void JoinRefreshCycle(IDirectVornBuffer* buffer) override;
    int32_t GetShownBoardTraceCount() const { return m_shownBoardTraces.load(); }

    // ---- refresh cycle ----
    // Contract for the views: a display changes its trace list, and the system its list of views,
    // only under the views mutex; the refresh thread holds that mutex only for walks in memory and
    // never while it waits for a paint. The refresh thread holds the redraw mutex while it waits
    // for the views' paints, so the user-interface thread takes the redraw mutex only with a bound
    // (a closing child frame polls it in 50 ms tries; printing likewise). A view whose buffer goes
    // away calls RemoveBufferEvent first.
    static uint32_t RefreshThreadProc(ZTSystem* system);
    // One gather step. On the user-interface thread each lock is tried once for 200 ms; when one is
    // not had, the wait list is only reset to quit and the refresh thread gathers next time.
    void RequestViewBuffers();
    // Requests the update sequence from the buffer and lists it; false for null or a listed buffer.
    bool AddWaitBuffer(IDirectVornBuffer* buffer);
    // As AddWaitBuffer, for `sequence`, with the wait-list lock held.
    bool ListWaitBuffer(IDirectVornBuffer* buffer, int64_t sequence);
    // The views whose shown buffers each refresh cycle waits for.
    static bool IsRefreshedView(zt::ui::View* view);
    // Waits until every listed buffer is ready; false when the system quits.
    bool WaitBuffersReady();
    // Posts a repaint to every view up to the first print preview and waits for their paints.
    void RedrawViews();
    const zt::win::Event& GetQuitEvent() const { return m_quitEvent; }
    const zt::win::Event& GetRedrawDoneEvent() const { return m_redrawDoneEvent; }
    // Set while at least one board-fed trace is shown.
    const zt::win::Event& GetBoardTraceGate() const { return m_boardTraceGate; }
    const zt::win::Mutex& GetViewsMutex() const { return m_viewsMutex; }
    const zt::win::Mutex& GetRedrawMutex() const { return m_redrawMutex; }
    const zt::win::Mutex& GetGatherMutex() const { return m_gatherMutex; }
    const zt::win::Mutex& GetChannelListMutex() const { return m_channelListMutex; }
    zt::win::CriticalSection& GetWaitListLock() { return m_waitListLock; }
    int32_t GetStatusWord() const { return m_statusWord.load(); }
    void SetStatusWord(int32_t word) { m_statusWord.store(word); }
    uint64_t GetUpdateSequence() const { return m_updateSequence.load(); }
    // True when the refresh thread ended within the time (or never ran). The main frame's close
    // asks again in slices; the lock keeps two callers from racing on the thread object.
    bool JoinRefreshThread(uint32_t timeoutMs);
    bool IsRefreshThreadRunning() const;
    // The wait list (under the wait-list lock): a buffer with its ready event.
    void AddWaitBuffer(IDirectVornBuffer* buffer, const zt::win::Event& ready);
    void ResetWaitHandles();
    // Entry 0 is the quit event.
    std::vector<zt::win::Handle> GetWaitHandles();
    void RemoveBufferEvent(IDirectVornBuffer* buffer);
    void RemoveViewBufferEvents(zt::ui::View* view);

    // ---- capture commands ----
    // They act on the card's capture control (atomic flags and events only); the capture itself
    // runs when the next refresh cycle requests data. One Shot, Continuous and the re-read first
    // let pending input and paints finish and do nothing when the program is quitting.
    void StartOneShot();
    void StartContinuous();
    void StopCapture() override;
    void ForceTrigger();
    void AbortCapture();
    void RequestTransfer();
    void OnUpdateOneShot(zt::ui::CmdUI& ui) const;
    void OnUpdateContinuous(zt::ui::CmdUI& ui) const;
    void OnUpdateStop(zt::ui::CmdUI& ui) const;
    void OnUpdateForceTrigger(zt::ui::CmdUI& ui) const;
    void OnUpdateAbort(zt::ui::CmdUI& ui) const;
    // After a restore: Continuous or Stop as the restored mode says; nothing without a card.
    void ApplyCaptureMode();
    // Before a setup file loads: continuous off, abort requested, fresh start.
    void AbortForSetupLoad();

    // ---- settings ----
    // Writes the node "System %02d" of index under parent.
    void SaveSettings(ZTCompositeSettingValue* parent, int index);
    // Declares the keys a stored "System %02d" node may hold.
    static void DeclareSettings(ZTCompositeSettingValue* parent, int index);
    // Before a restore: only the hardware channels stay.
    void ClearChannels();
    // Defaults of the board, its hardware channels and the views.
    void RestoreDefaultValues();
    // Restores the system from its node: nothing changes unless the node's board, channel count
    // and channel slots check out; an internal error leaves the system at its defaults. Throws
    // ZTRestoreCfgException when the operator stops the restore.
    void RestoreSettings(ZTCompositeSettingValue* node);
    // This system alone from the last configuration in the registry; false when no stored system
    // names this board.
    bool RestoreFromLastConfiguration();

    // ---- Deep View ----
    // Both answer whether the system switched (its views were replaced).
    bool EnterDeepViewMode();
    bool LeaveDeepViewMode();

    // ---- flags ----
    int32_t GetPrintPreviewCount() const { return m_printPreviewCount.load(); }
    void AddPrintPreview(int delta) { m_printPreviewCount.fetch_add(delta); }
    bool IsLeavingDeepView() const { return m_leavingDeepView; }
    void SetLeavingDeepView(bool on) { m_leavingDeepView = on; }
    bool IsConfigurationApplied() const { return m_configurationApplied; }
    void SetConfigurationApplied(bool on) { m_configurationApplied = on; }
    bool IsRestoring() const { return m_restoring; }
    void SetRestoring(bool on) { m_restoring = on; }
    bool GetRestoredCaptureMode() const { return m_restoredCaptureMode; }
    const std::string& GetLastSaveFolder() const { return m_lastSaveFolder; }
    const std::string& GetLastSignalFolder() const { return m_lastSignalFolder; }
    void SetLastSaveFolder(const std::string& f) { m_lastSaveFolder = f; }
    void SetLastSignalFolder(const std::string& f) { m_lastSignalFolder = f; }

protected:
    // The framework changes the view list under the views mutex, so the refresh thread's walks
    // never see it change. The holders of that mutex only walk lists in memory (a redraw gives it
    // up after at most 200 ms for the redraw mutex), so this wait on the GUI thread is short.
    void lockViewList() override;
    void unlockViewList() override;

private:
    void BuildCommandTable();
    // One file per record of a multiple-record channel.
    void SaveSplitRecords(ZTChannel* channel, const std::string& path, const ZTSaveSignalChoice& choice, int records);
    // Until the board fetched the record, in short slices that pump; false on Cancel or time-out.
    static bool WaitForRecord(ZTChannel* channel, int record, const ZTQuaddleWaitDialog& dialog);
    void StartRefreshThread();
    // The operator's answer to a restore error; the stop answers throw.
    static int ReportRestoreError(const std::string& message, const ZTCompositeSettingValue* node);
    // Phase 1 of a restore: false (one report made) when the node cannot be applied.
    bool CheckRestoreNode(ZTCompositeSettingValue* node, const std::string& cardName, uint32_t* channelCount);
    void ApplyRestoreNode(ZTCompositeSettingValue* node, const std::string& cardName, uint32_t channelCount);
    void RunRestoreMapPasses();
    void RestoreViews(ZTCompositeSettingValue* node, const std::string& cardName);
    void RemoveDerivedChannels();
    // One trace of every hardware channel on the display, arranged after each.
    void ShowHardwareChannels(zt::ui::View* display);
    // Asks each listed view's frame to close, once each (a frame may refuse); a view that went
    // with an earlier close is skipped.
    void CloseViews(const std::vector<zt::ui::View*>& views);
    std::vector<zt::ui::View*> ViewsOfKind(std::initializer_list<ZTViewKind> kinds) const;
    void UpdatePrintCommand(zt::ui::CmdUI& ui) const;
    IDirectZentravControl* CaptureControl() const;
    ZTCaptureCommandStates CaptureCommandStates() const;
    // Focus to the main window; with `pump`, pending messages are handled first. False when the
    // program is quitting.
    static bool PrepareCaptureCommand(bool pump);

    // Fields in the order of the system's data model.
    std::map<std::string, ZTCompositeSettingValue*> m_restoreMap;
    struct WaitEntry {
        IDirectVornBuffer* buffer;
        zt::win::Event ready;
    };
    std::vector<WaitEntry> m_waitList;
    int64_t m_waitListSequence = 0; // the sequence the wait list was asked for; under its lock
    uint64_t m_waitListJoins = 0;   // buffers that joined a gathered list; under its lock
    std::atomic<int32_t> m_shownBoardTraces{0};
    zt::win::Mutex m_gatherMutex;
    std::atomic<int32_t> m_statusWord{kInitialStatusWord};
    bool m_restoredCaptureMode = true;
    std::atomic<int32_t> m_printPreviewCount{0};
    zt::win::Mutex m_channelListMutex;
    zt::win::Mutex m_viewsMutex;
    zt::win::Mutex m_redrawMutex;
    std::string m_lastSaveFolder;
    std::string m_lastSignalFolder;
    bool m_superResMode = false;
    zt::win::Thread m_refreshThread;
    mutable std::mutex m_refreshThreadLock; // guards m_refreshThread between start, joins and the end
    ZTCard* m_card = nullptr;
    ZTChannel* m_selectedChannel = nullptr;
    std::unique_ptr<IZTSystemPropertyBar> m_systemBar;
    std::vector<ZTChannel*> m_channels;
    zt::win::Event m_quitEvent;
    zt::win::Event m_boardTraceGate; // manual reset: set while m_shownBoardTraces > 0
    std::mutex m_boardTraceGateLock;
    std::atomic<ZTCard*> m_refreshCard{nullptr}; // the card as the refresh thread reads it
    zt::win::Event m_redrawDoneEvent;
    std::atomic<uint64_t> m_updateSequence{0};
    bool m_leavingDeepView = false;
    std::unique_ptr<ZTCompositeSettingValue> m_autoSaveSetup; // made by the auto-save settings dialog
    bool m_configurationApplied = false;
    bool m_restoring = false;
    zt::win::CriticalSection m_waitListLock;
};
