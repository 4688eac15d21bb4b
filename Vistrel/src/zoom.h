#pragma once
// The arithmetic of zooming and scrolling the control's window, kept apart from the events and the
// container so that it can be checked on plain numbers. Positions are the container's: -0.5 at the
// plot's left edge, +0.5 at its right edge.
#include <cstdint>
#include <optional>
#include <span>

namespace zt::vistrel::zoom {

// What the reference choice needs of one graphic of the container (in container order).
struct GraphicExtent {
    bool visible = false;
    std::int64_t size = 0;
};

// The index (0-based, container order) of the visible graphic with the largest buffer, the later
// one winning a tie; an empty buffer never counts (its sample step would be infinite). -1 for none.
int referenceGraphic(std::span<const GraphicExtent> graphics);

// True when the window Start..Finish is already narrower than five sample steps of the buffer
// bufferStart..bufferFinish of size samples: zooming in further shows nothing new.
bool belowResolution(double start, double finish, double bufferStart, double bufferFinish, std::int64_t size);

// A window as two positions.
struct Window {
    double start;
    double finish;
};

// The band from x0 to x1 (pixels, either order) over the plot plotLeft..plotRight as a window: its
// own width when wider than 10 pixels, else half a window around its centre. None when the plot
// has no width.
std::optional<Window> bandWindow(int x0, int x1, int plotLeft, int plotRight);

// The position of pixel x over the plot plotLeft..plotRight; none when the plot has no width.
std::optional<double> clickPosition(int x, int plotLeft, int plotRight);

// The data extent D = GraphicsFinishPos - GraphicsStartPos as a window of the same width centred
// on the plot; none when D is not a usable width (not finite or not positive).
std::optional<Window> fitWindow(double graphicsStartPos, double graphicsFinishPos);

// Scroll-bar codes as the strip sends them.
enum class ScrollCode { LineLeft, LineRight, PageLeft, PageRight, Thumb, LeftEnd, RightEnd, EndScroll };

// The scroll bar's page for a step (a fraction of a window): trunc(1 / step + 0.5), at least 1.
int scrollPage(double step);

// The new scroll-bar position for a code from position n, the thumb's position, the page and the
// data's extent lo..hi in positions; none when the code changes nothing. Line steps are not
// clamped to the data; everything else is.
std::optional<long long> scrollTarget(ScrollCode code, long long n, long long thumb, int page, double lo, double hi);

// How far the window moves (in window widths) from position n to target.
inline double scrollShift(long long n, long long target, int page)
{
    return static_cast<double>(target - n) / page;
}

// Keeping the window on the data: where the window must go so that the end of the data sits at the
// right edge (none when the data already reach past it).
std::optional<Window> endAtRight(double graphicsFinishPos);

} // namespace zt::vistrel::zoom
