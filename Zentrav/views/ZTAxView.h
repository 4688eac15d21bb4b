#pragma once
// The spectrum view: a view of a system document that hosts the spectrum display control over
// its whole client area and owns one spectrum trace per source channel. Its drawing routine draws
// nothing itself: it hands the traces' result data objects to the control's graphics container
// (the "feed") and lets the control repaint. Everything the user sets on the view (mouse mode,
// cursors, track mode, persistence, scales, colours) is a property of the control.
//
// Threads: everything runs on the GUI thread except OnTraceBufferUpdated, which a trace's spectrum
// worker calls; it only queues a notice for the GUI thread. The trace list changes under the
// system's views mutex, which the refresh thread holds while it reads GetShownBuffers.

// Includes no header of the control or the dispatch adapter, so that it can follow Qt's headers.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "engine/ZTFFTViewLink.h"
#include "model/ZTRestoreDefaultInfo.h"
#include "model/ZTSystemView.h"
#include "com/unknown.h"
#include "gdi/types.h"
#include "ui/print.h"
#include "ui/scrollview.h"
#include "uicore/ids.h"
#include "views/ZTAxViewBars.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif

class CAxCntrItem;
class CAxSink;
class CAxTrace;
class CAxStatusBar;
class CVistrelWrapper;
struct IDispatch;
class IDirectZentravBuffer;
class ZTChannel;
class ZTSystem;
struct IVornGraphics;
struct IVornBuffer;

// The spectrum view's commands (the ids are shared with the time-domain display).
namespace ztaxcmd {
inline constexpr zt::ui::CommandId ZoomIn{32910};
inline constexpr zt::ui::CommandId ZoomOut{32911};
inline constexpr zt::ui::CommandId Cursor1{32936};
inline constexpr zt::ui::CommandId Cursor2{32940};
inline constexpr zt::ui::CommandId TrackMode{32942};
inline constexpr zt::ui::CommandId OverdrawMode{32934};
inline constexpr zt::ui::CommandId EraseDisplay{32964};
} // namespace ztaxcmd

class ZTAxView : public zt::ui::ScrollView, public IZTSystemView, public IZTSpectrumView, public zt::ui::Printable {
public:
    // Shown when the control cannot be created.
    static constexpr const char* kNotRegisteredText = "Fatal error: Vistrel ActiveX control was not registered.";
    // Private messages of the view: a worker's notice (wParam: the source buffer's address, an
    // identity only) and a coalesced feed request.
    static constexpr std::uint32_t kMsgTraceUpdated = zt::ui::msg::App + 0x131;
    static constexpr std::uint32_t kMsgFeed = zt::ui::msg::App + 0x132;
    // The main frame's message that hides a spectrum page's pending-update marker.
    static constexpr std::uint32_t kMsgTracePageUpdated = zt::ui::msg::App + 3;
    // How long a feed waits for one trace's buffer before it skips the trace for this round.
    static constexpr std::uint32_t kFeedLockMs = 20;
    static constexpr int kRetryFeedMs = 50;
    // Persistence times the view uses.
    static constexpr std::int32_t kPersistenceOff = 0;
    static constexpr std::int32_t kPersistenceInfinite = -1;

    ZTAxView();
    ~ZTAxView() override;

    ZTSystem* GetSystem() const;

    // ---- scale and appearance (defaults without a control: 0, 1, 1, 0.5, 0, 0, 1) ----
    double GetVerticalMinimum();
    void SetVerticalMinimum(double v);
    double GetVerticalMaximum();
    void SetVerticalMaximum(double v);
    double GetHorizontalSpan();
    void SetHorizontalSpan(double span);
    double GetHorizontalCenter();
    void SetHorizontalCenter(double centre);
    std::uint32_t GetBackColor();
    void SetBackColor(std::uint32_t colour);
    std::uint32_t GetGridColor();
    void SetGridColor(std::uint32_t colour);
    std::int32_t GetGridVisible();
    void SetGridVisible(std::int32_t visible);

    // ---- traces ----
    // A trace of `source` on this view; null (after a message box) when the view has one already.
    CAxTrace* AddTrace(IDirectZentravBuffer* source, int32_t windowType, int32_t fftType, int64_t pointCount,
                       int64_t offset, int32_t averageCount, int32_t averageRunning);
    void ShowTrace(CAxTrace* trace);
    void HideTrace(CAxTrace* trace);
    void RemoveTrace(CAxTrace* trace);
    const std::vector<CAxTrace*>& GetTraces() const { return m_traces; }
    // The trace whose spectrum buffer is fed by `source`, or null. Compares identities only.
    CAxTrace* FindTraceBySource(const void* source) const;

    // ---- names ----
    void SetName(const std::string& name) { m_name = name; }
    void SetShortName(const std::string& name) { m_shortName = name; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetViewName() const { return m_shortName; }
    std::uint32_t GetDisplayTabIndex() const { return m_displayTabIndex; }
    void SetDisplayTabIndex(std::uint32_t i) { m_displayTabIndex = i; }

    // ---- state ----
    CAxCntrItem* GetControlItem() const { return m_item.get(); }
    CAxSink* GetSink() const { return m_sink.get(); }
    IZTAxDisplayBar* GetDisplayBar() const { return m_displayBar.get(); }
    // The frame's status bar, when the frame is a spectrum frame.
    CAxStatusBar* GetStatusBar() const;
    std::int32_t GetPersistenceTime() const { return m_persistenceTime; }
    bool GetCloseWhenEmpty() const { return m_closeWhenEmpty; }
    void SetCloseWhenEmpty(bool on) { m_closeWhenEmpty = on; }
    bool IsPrinting() const { return m_printing != 0; }
    // Feeds that ran to the end (tests follow the control's input by it).
    int GetFeedCount() const { return m_feeds; }
    // Paints of the control skipped because a spectrum worker held a trace's buffer.
    int GetSkippedPaintCount() const { return m_skippedPaints; }

    // ---- drawing ----
    // The feed: hands every trace's data object to the control's container and repaints the
    // control. Returns at once inside another spectrum view's feed or while printing.
    void Feed();
    // Feed now, and the control's window repainted now (scheduled instead inside a paint).
    void RedrawNow();
    // A feed at the next turn of the message queue; any number of requests make one feed.
    void RequestFeed();

    // ---- commands ----
    void OnZoomIn();
    void OnZoomOut();
    void OnCursor(std::int16_t index);
    void OnTrackMode();
    void OnOverdrawMode();
    void OnErase();

    // ---- printing ----
    // 57607 and 57608: one page on the kept printer.
    void OnFilePrint(zt::ui::CommandId command);
    // 57609: the preview, counted in the system's open previews while it is open.
    void OnFilePrintPreview();
    std::int32_t GetPrinterColorClass() const { return m_printerColorClass; }
    // How long a print job waits for the system's redraw lock (tests shorten it).
    void SetPrintLockLimitMs(std::uint32_t ms) { m_printLockLimitMs = ms; }
    // The picture of the last printed page in page units (left, top, right, bottom; y upward),
    // empty when none was printed, and how many traces took their print colour.
    struct PrintedPicture {
        int left = 0, top = 0, right = 0, bottom = 0;
        int recoloured = 0;
    };
    const PrintedPicture& GetLastPrintedPicture() const { return m_lastPicture; }
    bool onPreparePrinting(zt::ui::PrintInfo& info) override;
    bool onBeginPrinting(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onPrepareDC(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onPrint(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onEndPrinting(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onEndPrintPreview() override;

    // ---- framework ----
    void onInitialUpdate() override;
    void onUpdate(zt::ui::View* sender, std::intptr_t hint, void* object) override;
    void onActivateView(bool activate, zt::ui::View* activated, zt::ui::View* deactivated) override;
    void onSize(int width, int height) override;
    void invalidate() override;
    void onRedrawRequest(std::function<void()> painted) override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;
    // The window's teardown (the frame calls it before the view leaves its document; the
    // destructor makes sure it ran). Idempotent.
    void OnDestroy();

    // ---- IZTSystemView ----
    ZTViewKind GetViewKind() const override { return ZTViewKind::AxView; }

    // ---- settings ----
    // Writes the node "FFT View <index>" under `parent` with one node per trace.
    void SaveSettings(int index, ZTCompositeSettingValue* parent) override;
    // Declares a view node with all its keys and its 64 trace nodes, for a storage to be read into.
    static void BuildSettingsTemplate(ZTCompositeSettingValue* parent, int index);
    // Restores the view from node "FFT View <index>" of a read system node: its traces on the
    // channels still there, then the stored keys. A missing node resets the view.
    void RestoreSettings(int index, ZTCompositeSettingValue* systemNode);
    void LoadSettings(int index, ZTCompositeSettingValue* systemNode) override { RestoreSettings(index, systemNode); }
    void RestoreAllDefaults() override;
    // Selectors: 0 persistence, 1 and 2 the cursors, 3 grid lines, 4 grid colour, 5 background,
    // 6 frame placement, 7-10 the traces (one default trace on the system's first channel),
    // 11 everything.
    void RestoreDefault(const ZTRestoreDefaultInfo& info);
    // How many "FFT View %02d" nodes a restored system node holds (up to the last one present).
    static int GetStoredViewCount(ZTCompositeSettingValue* systemNode);
    static constexpr int kMaxStoredViews = 16;
    static constexpr int kMaxStoredTraces = 64;
    // The persistence time, handed to the control at once (kPersistenceInfinite: overdraw).
    void SetPersistence(std::int32_t time);
    bool AddTrace(ZTChannel*, bool) override { return false; } // traces come through the source buffer
    std::vector<IDirectVornBuffer*> GetTraceBuffers() const override;
    std::vector<IDirectVornBuffer*> GetShownBuffers() const override;

    // ---- IZTSpectrumView (worker thread) ----
    void OnTraceBufferUpdated(IDirectVornBuffer* source) override;

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    // Each operation on the control starts here; false without a control.
    bool HasControl() const;
    ComPtr<IDispatch> ControlDispatch() const;
    ComPtr<IVornGraphics> Graphics(CVistrelWrapper& control) const;
    // One limit of the control's graphics (`fallback` without a control); setting one erases.
    double GetGraphicsLimit(HRESULT (IVornGraphics::*get)(double*), double fallback);
    void SetGraphicsLimit(HRESULT (IVornGraphics::*put)(double), double v);
    // The data object of a trace's buffer, unmarshalled on this thread; the caller holds the
    // buffer's shared lock.
    static ComPtr<IVornBuffer> UnmarshalData(CAxTrace* trace);
    struct ShownScan {
        bool hasData = false;
        int64_t largestPointCount = 0;
    };
    ShownScan ScanShownTraces() const;
    void ReadScales(double* vmin, double* vmax, double* span, double* centre);
    void RemoveTraceOfChannel(ZTChannel* channel);
    void DropTrace(CAxTrace* trace);
    // A trace a restore asks for: its source and spectrum settings.
    struct WantedTrace {
        IDirectZentravBuffer* source = nullptr;
        int32_t windowType = 0;
        int32_t fftType = 0;
        int64_t pointCount = 0;
        int64_t offset = 0;
        int32_t averageCount = 1;
        int32_t averageRunning = 0;
    };
    // Makes the traces those of `wanted`, in its order: a trace already on a wanted source is kept
    // with the wanted settings (its spectrum worker and its data object in the control stay; it
    // computes again, when the view paints next, only when they differ from its own), the others
    // go, the missing ones are added. A source wanted twice gets one trace (AddTrace tells of the
    // second). One trace (or null where none could be had) per entry.
    std::vector<CAxTrace*> KeepOrAddTraces(const std::vector<WantedTrace>& wanted);
    void ChangeTraceColour(ZTChannel* channel);
    void OnTraceNotice(const void* source);
    // The page's header; returns the row height and moves the printable top below its line.
    int PrintHeader(zt::gdi::Dc& dc, zt::gdi::RECT* draw);
    // Sets every trace's data object to its print colour (print) or its screen colour (!print);
    // a trace whose buffer stays busy is left alone. Returns how many were set.
    int RecolourTraces(bool print, bool colour, std::vector<bool>* done);
    void PrintTables(zt::gdi::Dc& dc, const zt::gdi::RECT& draw, int pictureBottom, int row, bool colour);
    void ReleasePainted();
    void RegisterCommands();
    // The control's paint, run with every trace's spectrum buffer under its shared lock; false
    // (and a paint asked for shortly) when one stays busy past the displays' paint bound. It asks
    // first for the spectra whose source or settings changed (AskForSpectra).
    bool PaintUnderBufferLocks(QObject* control, QEvent* paint);
    // Has each trace whose source or settings changed since it was last asked compute its
    // spectrum. The paint and the print ask: a view that is never shown computes none, and a
    // shown one gets the new spectrum with its next paint (its notice feeds and repaints).
    void AskForSpectra();
    // Asks, and waits up to `limitMs` until every computation asked for has ended: a print reads
    // the spectra once, and a view restored while it was not shown has not had them computed.
    // True when there was one to wait for.
    bool AskForSpectraAndWait(std::uint32_t limitMs);
    // Changes the trace list with the refresh thread kept out.
    void LockTraceList() const;
    void UnlockTraceList() const;

    // Scales read from stored settings, usually before the traces have spectra. A new graphic
    // takes the graphics' extents from its spectrum, and a spectrum on a new frequency axis
    // resets the window, either of which would wipe them; so they go on again once every trace
    // shows its first spectrum. A scale the user sets in between wins.
    struct StoredScales {
        std::optional<double> vmin, vmax, span, centre;
    };
    void ApplyStoredScales(const StoredScales& scales);
    std::optional<StoredScales> m_storedScales;
    bool m_applyingStoredScales = false;

    std::unique_ptr<IZTAxDisplayBar> m_displayBar;
    double m_lastVMin = 0.0, m_lastVMax = 0.0, m_lastSpan = 0.0, m_lastCentre = 0.0;
    std::vector<CAxTrace*> m_traces;
    std::string m_name;
    std::string m_shortName;
    std::uint32_t m_displayTabIndex = 0;
    std::int32_t m_printing = 0;
    std::unique_ptr<CAxCntrItem> m_item;
    std::int32_t m_printerColorClass = 1;
    bool m_printLockHeld = false;
    std::uint32_t m_printLockLimitMs = 10000;
    PrintedPicture m_lastPicture;
    ComPtr<CAxSink> m_sink;
    std::int32_t m_persistenceTime = kPersistenceOff;
    bool m_closeWhenEmpty = true;

    const zt::ui::WindowHandle m_self; // read by workers: never changes
    bool m_destroyed = false;
    bool m_retryPending = false;
    bool m_paintRetryPending = false;
    int m_feeds = 0;
    int m_skippedPaints = 0;
    std::vector<std::function<void()>> m_painted;
};
