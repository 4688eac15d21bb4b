#pragma once
// The full time-domain display of a system: a ZTView that shows the system's channels as traces
// against a common time axis, with a time base stepped 1-2-5, two cursors, update hints, a life
// cycle and its own "Display %02d" settings node.
//
// Threads: user-interface thread, except GetShownBuffers, which the system's refresh thread reads
// under the system's views mutex; the trace list changes only under that mutex.

#ifndef Q_MOC_RUN
#include "model/ZTRestoreDefaultInfo.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSystemView.h"
#include "model/ZTTrace.h"
#include "model/ZTTraceChannelLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#endif

#include "views/ZTView.h"

class ZTChannel;
class ZTSteppedVariable;
class ZTCompositeSettingValue;
class ZTOLEDropTarget;
class ZTDisplay;
struct ZTDisplayContextMenu;

namespace zt::ui {
class CmdUI;
class TrackingToolTip;
}

// The display's commands of its cursors and their read-out panes.
namespace ztdispcmd {
inline constexpr zt::ui::CommandId Cursor1{32936};
inline constexpr zt::ui::CommandId Cursor2{32940};
inline constexpr zt::ui::CommandId TrackMode{32942};
inline constexpr zt::ui::CommandId CursorHide{32961};
inline constexpr zt::ui::CommandId CursorNone{32962};
inline constexpr zt::ui::CommandId LoadChannel{32922};
inline constexpr zt::ui::CommandId SaveChannel{32927};
inline constexpr zt::ui::CommandId NewMathChannel{32923};
// The channel items of the context menus: one per channel a system can hold.
inline constexpr zt::ui::CommandId CursorTraceFirst{40000};
inline constexpr zt::ui::CommandId CursorTraceLast{40069};
inline constexpr zt::ui::CommandId PaneCursor1Time{33008};
inline constexpr zt::ui::CommandId PaneCursor2Time{33009};
inline constexpr zt::ui::CommandId PaneDifferentTime{33010};
inline constexpr zt::ui::CommandId PaneCursor1Voltage{33011};
inline constexpr zt::ui::CommandId PaneCursor2Voltage{33012};
inline constexpr zt::ui::CommandId PaneDifferentVoltage{33013};
// The channel menu's commands on the trace under the mouse.
inline constexpr zt::ui::CommandId HideTrace{32933};
inline constexpr zt::ui::CommandId DeleteChannel{32980};
inline constexpr zt::ui::CommandId TraceColor{32913};
inline constexpr zt::ui::CommandId CouplingAc{33006};
inline constexpr zt::ui::CommandId CouplingDc{33007};
inline constexpr zt::ui::CommandId Impedance50{106};
inline constexpr zt::ui::CommandId Impedance1M{107};
inline constexpr zt::ui::CommandId TimeStamp{437};
inline constexpr zt::ui::CommandId ReferenceLines{32965};
inline constexpr zt::ui::CommandId RangeShade{33172};
inline constexpr zt::ui::CommandId CrossPoints{33170};
// Display commands.
inline constexpr zt::ui::CommandId ArrangeChannels{32935};
inline constexpr zt::ui::CommandId CenterPositions{33154};
inline constexpr zt::ui::CommandId Grid{1001};
inline constexpr zt::ui::CommandId TriggerLines{1016};
inline constexpr zt::ui::CommandId ZeroLines{1019};
inline constexpr zt::ui::CommandId BackgroundColor{32912};
inline constexpr zt::ui::CommandId GridColor{32963};
inline constexpr zt::ui::CommandId Persistence{32934};
inline constexpr zt::ui::CommandId EraseDisplay{32964};
// The multiple-record player.
inline constexpr zt::ui::CommandId PlayerRun{32953};
inline constexpr zt::ui::CommandId PlayerContinuous{32979};
inline constexpr zt::ui::CommandId PlayerPause{32954};
inline constexpr zt::ui::CommandId NextRecord{32955};
inline constexpr zt::ui::CommandId PreviousRecord{32956};
inline constexpr zt::ui::CommandId AlignRecords{32957};
inline constexpr zt::ui::CommandId RecordRefresh{32958};
} // namespace ztdispcmd

// "SuperRes"
inline constexpr zt::ui::StringId kZTStrSuperRes{32952};
// "Display %02d", "Trace %02d", "Zoom %02d"
inline constexpr zt::ui::StringId kZTStrDisplayNode{33122};
inline constexpr zt::ui::StringId kZTStrTraceNode{33123};
inline constexpr zt::ui::StringId kZTStrZoomNode{57684};
// "Delta"
inline constexpr zt::ui::StringId kZTStrDelta{1022};

// A channel as the display's traces and cursors read it: the model's channel link plus the
// channel's colour.
class ZTDisplayChannelLink : public ZTTraceChannelLink, public IZTTraceChannelColor {
public:
    explicit ZTDisplayChannelLink(ZTChannel* channel) : ZTTraceChannelLink(channel) {}
    uint32_t GetColor() const override;
};


class ZTDisplay : public ZTView, public IZTSystemView {
public:
    static constexpr double kDefaultTimeBase = 5e-6;
    static constexpr double kDefaultVertExtent = 4.0;
    static constexpr int kMaxTraceNodes = 64;
    static constexpr int kZoomNodes = 4;
    static constexpr int kMaxDisplays = 16;

    explicit ZTDisplay(QWidget* parent = nullptr);
    ~ZTDisplay() override;

    // ---- virtual operations after ZTView's ----
    virtual void DrawSuperResLabel(COLORREF color, zt::gdi::Dc* dc);
    virtual void DrawTriggerMark(zt::gdi::Dc* dc, int x);
    // Zooms into the band's window; returns the next mouse mode (3 keeps the zoom tool armed).
    virtual int ZoomToSpan(int x1, int y1, int x2, int y2);
    // One time-base step out with time 0 kept in its column; returns the next mouse mode (5, or
    // 0 when the step is refused).
    virtual int ZoomOutAt(int x, int y);
    // The time base applied to the window: time 0 keeps its column; with `recentre` the window
    // is centred on x when time 0 leaves the plot or (recentreOnX) x lies outside it.
    virtual void ApplyTimeBase(bool recentre = false, bool recentreOnX = false, double x = 0.0);
    // Whether a time base may be taken (zooming out: not beyond the data's length; zooming in:
    // two divisions cover the largest sample period); a refusal beeps when asked.
    virtual bool CheckTimeBase(float secondsPerDivision, bool zoomOut, bool beep);
    void RefreshTraces() override;
    void SaveSettings(int index, ZTCompositeSettingValue* parent) override;
    void LoadSettings(int index, ZTCompositeSettingValue* systemNode) override;
    // Arrange Traces (32935): the shown traces share the height, the first at the top.
    void OnArrangeChannels() override;

    // ZTView slots.
    void TimeBaseUp(int steps) override;
    void TimeBaseDown(int steps) override;
    void DrawTraces(zt::gdi::Dc* dc) override;
    void DrawOverlay(zt::gdi::Dc* dc) override;
    void OnPlotResized() override {}

    // One trace (drawing).
    void DrawTrace(ZTTrace* trace, zt::gdi::Dc* dc);

    // ---- trace list ----
    // Adds a trace of the channel, shown or hidden; null (and nothing changes) when the display
    // has one already. (The system's view interface asks the same through AddTrace.)
    ZTTrace* AddTraceOfChannel(ZTChannel* channel, bool show);
    void ShowTrace(ZTTrace* trace);
    void HideTrace(ZTTrace* trace);
    void RemoveTraceOfChannel(ZTChannel* channel);
    ZTTrace* FindTrace(const ZTChannel* channel) const;
    const std::vector<ZTTrace*>& GetTraceList() const { return m_traces; }
    // The model channel behind a trace of this display (null for a foreign trace).
    static ZTChannel* ChannelOf(const ZTTrace* trace);

    // ---- time ----
    double UpdateTimeRange();
    bool SetTimeBase(float secondsPerDivision);
    double GetTimeBase() const;
    ZTSteppedVariable* GetTimeBaseVariable() const { return m_timeBase.get(); }
    std::string GetTimeBaseText() const;
    std::string GetCenterTimeText() const;
    double GetLeftTime() const { return m_leftTime; }
    void SetLeftTime(double t) { m_leftTime = t; }
    double GetVisibleSpan() const { return m_visibleSpan; }
    double GetEarliestStart() const { return m_earliestStart; }
    double GetLatestEnd() const { return m_latestEnd; }
    double GetScrollUnit() const { return m_scrollUnit; }
    // The largest sample period of the shown traces' channels (the smallest positive double
    // when none is shown).
    double GetLargestSamplePeriod() const;
    // Trigger alignment: time 0 at the left edge, the centre or the right edge.
    void TriggerLeftAlign();
    void TriggerCenterAlign();
    void TriggerRightAlign();
    // The left-edge time, with the horizontal scroll bar and a repaint.
    void SetLeftEdge(double seconds);
    void UpdateHorzScrollBar();
    void UpdateVertScrollBar();
    int GetVertPosition() const { return m_vertPosition; }
    double GetVertExtentMax() const { return m_vertExtentMax; }
    double GetVertExtentMin() const { return m_vertExtentMin; }
    // The line under a plot point: a hit code (ztaxis::kHit*), the trace of a zero-line or
    // reference hit and the object (cursor index or reference type). A zero-line hit makes the
    // trace's channel the system's selected one, a reference hit makes the trace the reference
    // trace.
    int HitTest(int x, int y, ZTTrace** trace = nullptr, int* object = nullptr);
    // The reference levels of the reference trace after the dragged one took `fraction`,
    // reassigned by size; the dragged type follows its value.
    void ReorderReferenceLevels(double fraction);
    int GetDraggedReference() const { return m_draggedReference; }
    ZTTrace* GetReferenceTrace() const { return m_referenceTrace; }
    int GetDraggedCursor() const { return m_draggedCursor; }
    int GetLastHitCode() const { return m_lastHitCode; }
    // Tool tips: on, the tracking tip made with the view is the one in use; off, it is hidden.
    void EnableToolTips(bool on);
    // The tip in use (null while tips are off or the tip could not be made).
    zt::ui::TrackingToolTip* GetToolTip() const { return m_toolTip; }
    const std::string& GetToolTipText() const { return m_toolTipText; }
    // The tip's timer: hides a tip whose text is older than this.
    static constexpr uint32_t kToolTipTimer = 256;
    static constexpr uint32_t kToolTipPeriodMs = 500;
    static constexpr uint64_t kToolTipLifeMs = 3000;

    // ---- cursors ----
    ZTGraphicCursor* GetGraphicCursor(int index) const;
    void SetCursorTime(int index, double seconds);
    bool IsTrackMode() const { return m_trackMode; }
    void SetTrackMode(bool on) { m_trackMode = on; }

    // Cursor commands and the read-out panes (drawing work).
    void OnCursor1();
    void OnCursor2();
    void OnTrackMode();
    void OnUpdateCursor1(zt::ui::CmdUI& ui);
    void OnUpdateCursor2(zt::ui::CmdUI& ui);
    void OnUpdateTrackMode(zt::ui::CmdUI& ui);
    // The cursor menu's commands, with the cursor of the menu that was shown.
    void HideCursor(int index);
    void DetachCursor(int index);
    void SetCursorTraceFromList(int index, int k);
    void OnUpdateCursorTimePane(zt::ui::CmdUI& ui, int index);
    void OnUpdateDifferentTimePane(zt::ui::CmdUI& ui);
    void OnUpdateCursorVoltagePane(zt::ui::CmdUI& ui, int index);
    void OnUpdateDifferentVoltagePane(zt::ui::CmdUI& ui);

    // ---- display state ----
    COLORREF GetTextColor() const { return GetGridColor(); }
    bool GetZeroLines() const { return m_zeroLines; }
    void SetZeroLines(bool on) { m_zeroLines = on; }
    bool GetTriggerLines() const { return m_triggerLines; }
    void SetTriggerLines(bool on) { m_triggerLines = on; }
    ZTTrace* GetHotTrace() const { return m_hotTrace; }
    void SetHotTrace(ZTTrace* trace) { m_hotTrace = trace; }
    ZTTrace* GetContextTrace() const { return m_contextTrace; }
    int GetMouseMode() const { return m_mouseMode; }
    void SetMouseMode(int mode) { m_mouseMode = mode; }
    int GetBandAnchorX() const { return m_bandAnchorX; }
    int GetLastMouseX() const { return m_lastMouseX; }
    void SetZoomBand(int anchorX, int lastX)
    {
        m_bandAnchorX = anchorX;
        m_lastMouseX = lastX;
    }
    // ---- multiple-record player (a timer of this window) ----
    // 0 stopped, 1 run once, 2 continuous.
    int GetPlayerMode() const { return m_playerMode; }
    bool IsPlayerTimerRunning() const { return m_playerTimerRunning; }
    // Some trace, shown or not, whose channel has more than one record.
    bool HasMultiRecordTrace() const;
    // Every trace of an active channel one record on (or back) where it has one; true when any
    // trace moved.
    bool StepRecords(bool forward);
    // Run (1) or continuous play (2): a stopped player steps at once and then every play-back
    // delay; a running one goes on in the new mode.
    void StartPlayer(int mode);
    // Mode 0 and the timer killed.
    void StopPlayer();
    static constexpr uint32_t kPlayerTimer = 257;

    // ---- commands ----
    // Erase display (32964): the kept traces go at the next paint, which runs at once.
    void OnEraseDisplay();
    // Load Channel (32922) into this display; refused with a message in a decimated display.
    void OnFileLoadChannel();
    // Save Channel (32927) of the trace under the mouse, else of the system's first channel.
    void OnFileSaveChannel();
    // Send To (5011 + index) of the channel whose menu last offered Send To.
    void OnSendTo(int index);
    ZTChannel* GetSendToChannel() const { return m_sendToChannel; }

    // ---- context menus ----
    // The menu for a click at a plot point (client coordinates without margins), with its items'
    // states; resource 0 while a mouse mode is active.
    ZTDisplayContextMenu BuildContextMenu(int x, int y);
    // Runs a pick of the menu that was shown.
    void RunContextMenuCommand(const ZTDisplayContextMenu& menu, zt::ui::CommandId id);
    void onContextMenu(QPoint globalPos) override;
    // The commands on the trace under the mouse are this display's only while it has such a
    // trace; otherwise they take their way on to the document (the selected channel).
    bool hasCommandHandler(zt::ui::CommandId id) const override;
    bool runCommand(zt::ui::CommandId id) override;
    bool IsZoomDisplay() const { return m_zoomDisplay != 0; }
    void SetZoomDisplay(bool on) { m_zoomDisplay = on ? 1 : 0; }
    const std::string& GetNumberFormat() const { return m_numberFormat; }
    // The application's label font (the display's text font).
    const zt::gdi::Font* GetLabelFont() const;
    // The range cookie of this display in the channels' data objects.
    intptr_t GetRangeCookie() const { return reinterpret_cast<intptr_t>(this); }
    // The trace side of the display, as traces and cursors reach it.
    IZTTraceDisplay* TraceDisplay() { return &m_traceLink; }

    std::string GetDisplayName() const;
    // The settings page of the display's tab reads the display again.
    void UpdateSettingPrprtDlg();

    // ---- settings ----
    static void BuildSettingsTemplate(ZTCompositeSettingValue* parent, int index);
    static int GetStoredDisplayCount(ZTCompositeSettingValue* systemNode);
    void RestoreDefault(const ZTRestoreDefaultInfo& info);
    void RestoreAllDefaults() override;

    // ---- framework ----
    void onInitialUpdate() override;
    void onUpdate(zt::ui::View* sender, std::intptr_t hint, void* object) override;
    void onActivateView(bool activate, zt::ui::View* activated, zt::ui::View* deactivated) override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;
    void onMouse(QMouseEvent* event) override;
    void onWheel(QWheelEvent* event) override;
    void onMouseLeave() override;
    void onScroll(Qt::Orientation o, int code, std::int64_t trackPos) override;
    std::optional<Qt::CursorShape> cursorAt(QPoint point) override;
    // WM_CREATE: the trace list of a new display (runs once the view is in its document).
    void OnCreate();
    // WM_DESTROY: the display lets go of its traces while it is still in its document, so that
    // the system's count of shown board traces drops and no trace outlives its channel. The
    // child frame calls it before the view leaves the document; idempotent.
    void OnDestroy();

    // IZTSystemView
    ZTViewKind GetViewKind() const override { return ZTViewKind::Display; }
    bool AddTrace(ZTChannel* channel, bool show) override { return AddTraceOfChannel(channel, show) != nullptr; }
    std::vector<IDirectVornBuffer*> GetShownBuffers() const override;

protected:
    // The trigger glyph with its base row at `base`, and the arrow at a plot edge pointing out of
    // it at row y: the drawing pieces the decimated display shares.
    void DrawTriggerGlyph(zt::gdi::Dc* dc, int x, int base);
    void DrawEdgeArrow(zt::gdi::Dc* dc, bool rightEdge, int y, COLORREF color);
    int GetPrintRowCount() const override;
    bool HasPrintCursorGap() const override;
    void ApplyTracePrintColors(bool monochrome) override;
    void RestoreTraceColors() override;
    void PrintInfoTable(zt::gdi::Dc& dc, bool monochrome) override;
    bool GetPrintTimeWindow(double* left, double* span) const override;
    void OnBackgroundColorChanged() override;

private:
    class TraceLink : public IZTTraceDisplay {
    public:
        explicit TraceLink(ZTDisplay& d) : d_(d) {}
        bool HasWindow() const override;
        int GetDivisions() const override;
        int GetPlotHeight() const override;
        int GetPlotWidth() const override;
        double GetLeftTime() const override;
        double GetTimeSpan() const override;
        uint32_t GetTextColor() const override;
        const zt::gdi::Font* GetLabelFont() const override;
        std::vector<ZTTrace*> GetTraces() const override;
        void RedrawNow() override;
        void Invalidate() override;
        void InvalidateLeftBar() override;
        void UpdateVertScrollBar() override;
        void UpdateTimeRange() override;
        IZTTraceSystem* GetSystem() const override;
        intptr_t GetRangeCookie() const override;
        // The channel's display page shows the trace's new position.
        void UpdatePositionPage(const IZTTraceChannel* channel) override;
        // Inside a paint: the channels' trace style pages read the new shift once it is over.
        void UpdateTraceStylesPage() override;

    private:
        ZTDisplay& d_;
    };

    void InvalidateLeftBar();
    // The general page of the display's tab lists the display's traces again.
    void UpdateChannelListPage();
    void AlignRecordsToFirst();
    void NotifyWatchBar();
    void RegisterRange(ZTChannel* channel);
    void BuildCommandTable();
    void BuildDisplayCommands();
    void BuildPlayerCommands();
    // The context trace's channel when there is a context trace (and the command may act).
    ZTChannel* ContextChannel() const;
    // After a change of the channel's input or shade: its own bar and the multi-channel bar.
    void RefreshChannelBars(ZTChannel* channel);
    void OnRecordRefresh();
    void OnPlayerTimer();
    void UpdatePlayerCommand(zt::ui::CmdUI& ui, int mode);
    bool IsTraceOfThis(const ZTTrace* trace) const;
    void SetRestoreProgressText(const std::string& text);
    ZTTrace* FirstTraceNamed(const std::string& name) const;
    void BuildMouseCommands();
    void OnMousePress(QMouseEvent* event);
    void OnMouseRelease(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void DragReference(int y, bool allThree);
    void RedrawPositionPane();
    void RedrawCursorPanes();
    // The viewport's cursor for the current mode and the hit under the mouse; the zoom tools show
    // their own pictures, set here because cursorAt gives shapes only.
    void ApplyMouseCursor(int hitCode);
    // The tip's text, width and colour for the present drag (the text request of the tip); an
    // inactive tip, or a drag with nothing to say, ends the tip.
    void UpdateToolTip();
    void EndToolTip();
    void OnToolTipTimer();

    // Fields in the order of the display's data model (handles of the tool tip and mouse cursors
    // belong to the mouse work and are not kept here).
    std::unique_ptr<ZTOLEDropTarget> m_dropTarget;
    bool m_leaveTracking = false;
    ZTChannel* m_sendToChannel = nullptr;
    std::string m_numberFormat = "%.3f";
    // When the tip's text was last given (the timers' clock); the tip is showing texts only while
    // m_toolTipActive is set.
    int64_t m_toolTipTime = 0;
    bool m_toolTipActive = false;
    bool m_toolTipTimerRunning = false;
    std::string m_toolTipText;
    std::unique_ptr<zt::ui::TrackingToolTip> m_toolTipWindow;
    zt::ui::TrackingToolTip* m_toolTip = nullptr;
    ZTGraphicCursor* m_cursors[2] = {nullptr, nullptr};
    int m_draggedCursor = -1;
    bool m_trackMode = false;
    uint8_t m_zoomDisplay = 0;
    int m_lastHitCode = 0;
    ZTTrace* m_contextTrace = nullptr;
    ZTTrace* m_hotTrace = nullptr;
    int m_draggedReference = 0;
    ZTTrace* m_referenceTrace = nullptr;
    bool m_zeroLines = true;
    bool m_triggerLines = true;
    double m_vertExtentMax = kDefaultVertExtent;
    double m_vertExtentMin = -kDefaultVertExtent;
    std::unique_ptr<ZTSteppedVariable> m_timeBase;
    double m_visibleSpan = 1.0;
    double m_earliestStart = 0.0;
    double m_latestEnd = 0.0;
    double m_leftTime = 0.0;
    double m_scrollUnit = 0.0;
    int m_vertPosition = 0;
    int m_mouseMode = 0;
    int m_bandAnchorX = 0;
    int m_bandAnchorY = 0;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
    std::vector<ZTTrace*> m_traces;
    int m_playerMode = 0;
    bool m_playerTimerRunning = false;
    // Wheel angle not yet worth a step (a step is 120).
    int m_wheelRemainder = 0;

    // The channel link of each trace, in the trace list's order.
    std::vector<std::unique_ptr<ZTDisplayChannelLink>> m_links;
    TraceLink m_traceLink{*this};
    bool m_created = false;
    // A repaint asked for after a paint that left out a busy trace, not yet due.
    bool m_busyRepaintPending = false;
    mutable zt::gdi::Font m_labelFont;
    // Channel colours kept while a print job uses the print colours.
    std::vector<std::pair<ZTChannel*, uint32_t>> m_savedColors;
};
