#include "views/ZTPrintLayout.h"

#include <algorithm>

int ZTPrintRowCount(int traceCount, bool cursor1Shown, bool cursor2Shown)
{
    int rows = std::max(traceCount, 0);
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
    if (double(width) / double(height) > kZTPrintAspect)
        width = static_cast<int>(height * kZTPrintAspect);
    else
        height = static_cast<int>(width / kZTPrintAspect);
    return {width, height};
}
