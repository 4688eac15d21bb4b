#pragma once
// The arithmetic behind a time-domain display's mouse and scroll bars, over plain numbers: the
// time-base limits, the horizontal and vertical scroll ranges, the hit test of the plot's lines
// and the mouse-cursor shape of a mode. ZTDisplay feeds it from its traces; nothing here touches
// a window, so the rules are tested without one.
//
// Positions on the scroll bars are 64-bit: a deep record at a fine time base counts far more
// units than an int holds, and every double is clamped before it becomes an integer.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ztaxis {

// Mouse modes of a display.
inline constexpr int kModeIdle = 0;
inline constexpr int kModeZoomInArmed = 3;
inline constexpr int kModeZoomBand = 4;
inline constexpr int kModeZoomOutArmed = 5;
inline constexpr int kModeDragPosition = 20;
inline constexpr int kModeDragTrigger = 22;
inline constexpr int kModeDragCursor = 27;
inline constexpr int kModeDragReference = 29;

// Hit codes and their tolerances in pixels.
inline constexpr int kHitNone = 0;
inline constexpr int kHitCursor = 8;
inline constexpr int kHitZeroLine = 256;
inline constexpr int kHitTrigger = 1024;
inline constexpr int kHitReference = 2048;
inline constexpr int kCursorTolerance = 5;
inline constexpr int kZeroLineTolerance = 4;
inline constexpr int kReferenceTolerance = 4;
inline constexpr int kTriggerTolerance = 3;

// Reference types (as the data objects number them).
inline constexpr int kRefLow = 1;
inline constexpr int kRefMiddle = 2;
inline constexpr int kRefHigh = 3;

// The value nearest to v that an int64 holds (NaN gives 0).
int64_t ClampToInt64(double v);

// Whether a time base of T seconds per division may be taken: zooming in while 2 T covers the
// largest sample period P, zooming out while T does not exceed the data's length.
bool TimeBaseAllowed(double T, bool zoomOut, double largestPeriod, double earliestStart, double latestEnd);

// Where the left edge goes when the time base changes from a span to a new one (time 0 keeps its
// column), and when it is recentred on x: the window is centred on x when time 0 would leave the
// plot, or (onX) when x lies outside the new window.
double RescaledLeftEdge(double left, double oldSpan, double newSpan, bool recentre, bool onX, double x);

// The horizontal scroll range of a window of `span` seconds over data from earliest to latest.
struct HorzScroll {
    double unit = 0.0; // seconds per scroll unit (span / (D x 10))
    double lmin = 0.0; // lowest left edge
    double lmax = 0.0; // highest left edge
    int64_t rangeMin = 0;
    int64_t rangeMax = 0;
    int64_t page = 0;
};
HorzScroll ComputeHorzScroll(double span, double earliestStart, double latestEnd, int divisions);
// The left edge clamped to lmin, then lmax (the latter wins).
double ClampLeftEdge(double left, const HorzScroll& s);
// The bar position of a left edge.
int64_t HorzBarPosition(double left, const HorzScroll& s);
// The left edge after a bar action (scroll codes of uicore/ids.h), clamped.
double LeftEdgeAfterScroll(int code, int64_t trackPos, double left, const HorzScroll& s, int divisions);

// The vertical extent in divisions from the shown traces' ranges in divisions.
struct VertExtent {
    double max = 0.0;
    double min = 0.0;
    bool operator==(const VertExtent&) const = default;
};
VertExtent ComputeVertExtent(const std::vector<double>& rangesInDivisions, int vertDivisions);
// The lowest and highest position (tenths of a division, relative to the centre) that keep the
// bar's thumb inside its range.
int ClampVertPosition(int p, const VertExtent& e, int vertDivisions);
// The bar's range, page and the bar position of a position p.
struct VertBar {
    int64_t min = 0;
    int64_t max = 0;
    int64_t page = 0;
    int64_t pos = 0;
};
VertBar VertBarFor(int p, const VertExtent& e, int vertDivisions);
// The position after a bar action, clamped.
int VertPositionAfterScroll(int code, int64_t trackPos, int p, const VertExtent& e, int vertDivisions);

// What the hit test sees of one shown trace: its zero row (zero lines on) and its reference rows
// (reference lines on) in the order high, low, middle.
struct HitTrace {
    std::optional<int> zeroRow;
    std::optional<std::array<int, 3>> referenceRows;
};
struct HitState {
    std::array<std::optional<int>, 2> cursorColumns; // shown cursors
    std::vector<HitTrace> traces;                    // shown traces in list order
    std::optional<int> triggerColumn;
};
struct Hit {
    int code = kHitNone;
    int trace = -1;  // index into HitState::traces (zero line and reference hits)
    int object = -1; // cursor index or reference type
};
Hit HitTest(const HitState& state, int x, int y);

// The mouse cursor of a mode and, in the idle and armed modes, of the hit code under the mouse.
enum class MouseCursor { Arrow, ZoomIn, ZoomOut, HorizontalMove, VerticalMove };
MouseCursor CursorFor(int mode, int hitCode);

// The three reference fractions (index 0 low, 1 middle, 2 high) reassigned by size after the
// dragged type took `fraction`: the largest high, the smallest low. Returns the type the dragged
// value has now.
int ReorderReferences(std::array<double, 3>& fractions, int draggedType, double fraction);

} // namespace ztaxis
