#pragma once
// The decimated deep-memory display: a system whose record exceeds the deep-memory limit shows its
// board channels here whole, decimated. On it the operator places up to four zoom windows, each a
// stretch of the record that a zoom display (an ordinary ZTDisplay of zoom channels) shows sample
// for sample. Window i is zoom condition i of the board's capture control.
//
// GUI thread only.

#ifndef Q_MOC_RUN
#include <array>
#include <cstdint>
#endif

#include "views/ZTDisplay.h"

class IDirectZentravControl;
class ZTDialogZoomDMBChannels;

// One zoom window: times in seconds on the display's axis (0 = trigger); free without a display.
struct ZTZoomWindow {
    double start = 0.0;
    double end = 0.0;
    double trigger = 0.0;
    ZTDisplay* display = nullptr;
};

// "There is no signal.\n You need to acquire signal first."
inline constexpr zt::ui::StringId kZTStrNoSignal{32914};
// "\"Too many zooms are already open!\nClose one of the zoom displays and try again.\""
inline constexpr zt::ui::StringId kZTStrTooManyZooms{32913};
// "Derivative windows cannot be restored as no capture has occurred."
inline constexpr zt::ui::StringId kZTStrNoCaptureForZooms{59406};

namespace ztdeep {
inline constexpr zt::ui::CommandId DeepMemoryZoom{33161};
// A hit on zoom window i answers kHitZoomWindow + i.
inline constexpr int kHitZoomWindow = 0x3000;
inline constexpr int kZoomWindows = 4;
// Without a shown trace the finest time base is a millisecond per division.
inline constexpr float kNoTraceMinimumTimeBase = 0.001f;
inline constexpr unsigned kLimitBeep = 1000;
// Sample number <-> time on the axis, rounded to the nearest sample on the way back so that a
// window made of whole samples reopens on the same samples.
double SampleToTime(int64_t sample, long double intervalNs);
int64_t TimeToSample(double seconds, long double intervalNs);
} // namespace ztdeep

class ZTDecDisplay : public ZTDisplay {
public:
    explicit ZTDecDisplay(QWidget* parent = nullptr);
    ~ZTDecDisplay() override;
    ZTViewKind GetViewKind() const override { return ZTViewKind::DecDisplay; }

    // ---- zoom windows ----
    // Deep Memory Zoom (33161): cancels a placement, or starts placing the first free window.
    void OnDeepMemoryZoom();
    bool IsPlacing() const { return m_placing; }
    int GetHighlighted() const { return m_highlighted; }
    ZTZoomWindow* GetHighlightedZoomWindow();
    ZTZoomWindow& GetZoomWindow(int index) { return m_windows[static_cast<size_t>(index)]; }
    bool IsZoomWindowShown(int index) const;
    int FindFreeZoomWindow() const;
    // The window under a plot point (centre line +-4 px at any height, or the label band), -1.
    int HitTestZoomWindow(int x, int y);
    // A zoom window's code (kHitZoomWindow + index), else the full display's hit test.
    int HitTest(int x, int y, ZTTrace** trace = nullptr, int* object = nullptr);
    void CancelPlacement();
    // A zoom display closes: its window is freed, its board condition reset and the channels made
    // for it removed. Runs for every closing full display of the system.
    void OnZoomDisplayDestroyed(ZTDisplay* closing);
    // The zoom dialog on the highlighted window, modal; its result.
    virtual int RunZoomDialog();
    ZTDialogZoomDMBChannels* GetZoomDialog() const { return m_zoomDialog; }

    // ---- time base ----
    // The finest 1-2-5 time base at which a pixel holds at least one sample of the first shown
    // trace; the live time base is not touched.
    float GetMinimumTimeBase() const;
    // Raises the time base to the minimum (not while the frame is minimised).
    void FitTimeBase();

    // ---- pixel and time ----
    double TimeAt(int x) const;
    int ColumnAt(double t) const;
    // The board control of the system (null without one) and its sample interval in ns.
    IDirectZentravControl* GetControl() const;
    long double GetSampleIntervalNs() const;
    // The text of a window's label: its zoom display's name, empty without one.
    std::string GetZoomLabel(int index) const;
    // The height of a label's band: its text height in the label font, 10 at least.
    int LabelHeight(const std::string& label) const;

    // ---- overrides ----
    void TimeBaseUp(int steps) override;
    void TimeBaseDown(int steps) override;
    void DrawTraces(zt::gdi::Dc* dc) override;
    void DrawOverlay(zt::gdi::Dc* dc) override;
    void DrawTriggerMark(zt::gdi::Dc* dc, int x) override;
    int ZoomToSpan(int x1, int y1, int x2, int y2) override;
    int ZoomOutAt(int x, int y) override;
    void SaveSettings(int index, ZTCompositeSettingValue* parent) override;
    void LoadSettings(int index, ZTCompositeSettingValue* systemNode) override;

    void onInitialUpdate() override;
    void onUpdate(zt::ui::View* sender, std::intptr_t hint, void* object) override;
    void onSize(int width, int height) override;
    void onMouse(QMouseEvent* event) override;
    void onMouseLeave() override;
    void onContextMenu(QPoint globalPos) override;

private:
    bool WindowVisible(const ZTZoomWindow& w, bool strict) const;
    void RestoreZoomWindows(ZTCompositeSettingValue* node);

    bool m_placing = false;
    std::array<ZTZoomWindow, ztdeep::kZoomWindows> m_windows{};
    int m_highlighted = -1;
    int m_placeX = 0;
    int m_placeY = 0;
    ZTDialogZoomDMBChannels* m_zoomDialog = nullptr;
    // The board's capture count when the overview opened: a capture finished since then is a
    // signal to zoom into even while the refresh cycle has not yet reported it.
    uint64_t m_capturesAtOpen = 0;
};
