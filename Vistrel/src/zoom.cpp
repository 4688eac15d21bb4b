/*
 * Turns pixels, steps and data extents into window positions and scroll-bar targets, working from
 * the arguments alone. The functions share no state, so the order of calls does not matter. Those
 * that may have no answer return an empty optional, which the caller must test before use. Guards
 * written as a negated comparison also send NaN down that path.
 */
#include "zoom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zt::vistrel::zoom {

int referenceGraphic(std::span<const GraphicExtent> graphics)
{
    int best = -1;
    std::int64_t bestSize = 0;
    for (std::size_t i = 0; i < graphics.size(); ++i) {
        const GraphicExtent& g = graphics[i];
        if (!g.visible || g.size <= 0)
            continue;
        if (best < 0 || g.size >= bestSize) {
            best = static_cast<int>(i);
            bestSize = g.size;
        }
    }
    return best;
}

bool belowResolution(double start, double finish, double bufferStart, double bufferFinish, std::int64_t size)
{
    // An empty buffer counts as already too fine, which also keeps the division below away from
    // zero.
    if (size <= 0)
        return true;
    return finish - start < (bufferFinish - bufferStart) * 10.0 / (2.0 * static_cast<double>(size));
}

std::optional<Window> bandWindow(int x0, int x1, int plotLeft, int plotRight)
{
    const double w = static_cast<double>(plotRight) - plotLeft;
    if (!(w > 0))
        return std::nullopt;
    const double left = std::min(x0, x1);
    const double right = std::max(x0, x1);
    const double c = ((left + right) / 2.0 - (static_cast<double>(plotLeft) + plotRight) / 2.0) / w;
    const double width = right - left;
    // With the plot at 0 to 400, a band from 100 to 200 gives c = -0.125 and h = 0.125, so the
    // window is -0.25 to 0. A band of exactly 10 pixels still takes the fixed half window.
    const double h = width > 10 ? (width / 2.0) / w : 0.25;
    return Window{c - h, c + h};
}

std::optional<double> clickPosition(int x, int plotLeft, int plotRight)
{
    const double w = static_cast<double>(plotRight) - plotLeft;
    if (!(w > 0))
        return std::nullopt;
    return (static_cast<double>(x) - plotLeft) / w - 0.5;
}

std::optional<Window> fitWindow(double graphicsStartPos, double graphicsFinishPos)
{
    const double d = graphicsFinishPos - graphicsStartPos;
    if (!std::isfinite(d) || !(d > 0))
        return std::nullopt;
    return Window{-d / 2, d / 2};
}

int scrollPage(double step)
{
    // A step of 0.1 gives 10 and 0.25 gives 4; a step of 0 gives infinity, which ends as page 1.
    const double p = std::trunc(1.0 / step + 0.5);
    if (!std::isfinite(p) || p < 1)
        return 1;
    return static_cast<int>(std::min(p, 1e6));
}

namespace {

long long truncated(double v)
{
    // Positions far off the data (or none at all) saturate instead of overflowing.
    constexpr double limit = static_cast<double>(std::numeric_limits<int>::max());
    if (std::isnan(v))
        return 0;
    return static_cast<long long>(std::trunc(std::clamp(v, -limit, limit)));
}

} // namespace

std::optional<long long> scrollTarget(ScrollCode code, long long n, long long thumb, int page, double lo, double hi)
{
    const long long first = truncated(page * lo);
    const long long last = truncated(page * hi);
    long long target = n;
    switch (code) {
    case ScrollCode::LineLeft:
        return n - 1;
    case ScrollCode::LineRight:
        return n + 1;
    case ScrollCode::PageLeft:
        target = n - page;
        break;
    case ScrollCode::PageRight:
        target = n + page;
        break;
    case ScrollCode::Thumb:
        target = thumb;
        break;
    case ScrollCode::LeftEnd:
        target = first;
        break;
    case ScrollCode::RightEnd:
        target = last;
        break;
    case ScrollCode::EndScroll:
        return std::nullopt;
    }
    // The left limit is applied last, so it wins when the data are narrower than a page. With page
    // 10 and extent -0.5 to 1.5, first is -5 and last is 15: PageRight from 0 aims at 10 and is
    // cut to 6.
    target = std::min(target, last - page + 1);
    target = std::max(target, first);
    return target;
}

std::optional<Window> endAtRight(double graphicsFinishPos)
{
    if (!(graphicsFinishPos < 0.5))
        return std::nullopt;
    return Window{graphicsFinishPos - 1, graphicsFinishPos};
}

} // namespace zt::vistrel::zoom
