/*
 * Works out where a printed plot, its table and its labels go, by arithmetic alone, keeping no
 * state and drawing nothing. The row count feeds the plot size, since every reserved row takes
 * height from the plot. The other functions work on centres and text widths, and an odd width puts
 * its extra unit right of the centre.
 */
#include "views/ZTPrintLayout.h"

#include <algorithm>

int ZTPrintRowCount(int traceCount, bool cursor1Shown, bool cursor2Shown)
{
    int rows = std::max(traceCount, 0);
    // Three traces with both cursors give 3 + 1 + 2 + 1 = 7 rows.
    if (cursor1Shown || cursor2Shown)
        rows += 1 + int(cursor1Shown) + int(cursor2Shown) + int(cursor1Shown && cursor2Shown);
    return rows;
}

ZTPrintPlotSize ZTComputePrintPlot(int drawWidth, int drawHeight, int rows, bool cursorGap)
{
    int width = drawWidth - kZTPrintLeftGap;
    int height = drawHeight - kZTPrintBelowPlot - kZTPrintRowHeight * rows - (cursorGap ? kZTPrintCursorGap : 0);
    if (width <= 0 || height <= 0)
        return {};
    // The side that is too long shrinks: 700 by 500 with 4 rows and the gap leaves 670 by 334, so
    // the width becomes 417.
    if (double(width) / double(height) > kZTPrintAspect)
        width = static_cast<int>(height * kZTPrintAspect);
    else
        height = static_cast<int>(width / kZTPrintAspect);
    return {width, height};
}

std::vector<int> ZTPrintColumnCentres(const std::vector<int>& preferred, const std::vector<int>& widths, int pageWidth)
{
    const size_t n = std::min(preferred.size(), widths.size());
    std::vector<int> centre(preferred.begin(), preferred.begin() + static_cast<std::ptrdiff_t>(n));
    auto left = [&](size_t i) { return centre[i] - widths[i] / 2; };
    auto right = [&](size_t i) { return centre[i] - widths[i] / 2 + widths[i]; };
    auto pushRight = [&] {
        for (size_t i = 0; i < n; ++i) {
            const int least = i == 0 ? 0 : right(i - 1) + kZTPrintColumnGap;
            if (left(i) < least)
                centre[i] += least - left(i);
        }
    };
    pushRight();
    // Centres 50 and 80, widths 60 and 40, page 120: the second moved to 112, now returns to 100
    // and takes the first to 38.
    for (size_t i = n; i-- > 0;) {
        const int most = i + 1 == n ? pageWidth : left(i + 1) - kZTPrintColumnGap;
        if (right(i) > most)
            centre[i] -= right(i) - most;
    }
    // Texts wider than the page together: they start at its left edge and run over the right one.
    if (n > 0 && left(0) < 0)
        pushRight();
    return centre;
}

int ZTPrintLabelCentre(int x, int width, int left, int right)
{
    const int half = width / 2;
    if (x + (width - half) > right)
        x = right - (width - half);
    // Checked last, so a label wider than the range keeps its start visible.
    if (x - half < left)
        x = left + half;
    return x;
}

int ZTPrintLabelStep(const std::vector<int>& centres, const std::vector<int>& widths, int gap)
{
    const int n = static_cast<int>(std::min(centres.size(), widths.size()));
    const auto left = [&](int i) { return centres[size_t(i)] - widths[size_t(i)] / 2; };
    const auto right = [&](int i) { return left(i) + widths[size_t(i)]; };
    for (int step = 1; step < n; ++step) {
        bool apart = true;
        for (int i = step; i < n && apart; i += step)
            apart = left(i) - right(i - step) >= gap;
        if (apart)
            return step;
    }
    // No labels still give 1, so a loop stepping by the result advances.
    return std::max(n, 1);
}
