#pragma once
// The page layout of a printed display, apart from any window: how many table rows it reserves
// and how large the plot becomes, where its labels and table columns go. Units are hundredths of
// an inch.
#include <vector>

struct ZTPrintPlotSize {
    int width = 0;
    int height = 0;
    bool operator==(const ZTPrintPlotSize&) const = default;
};

inline constexpr int kZTPrintLeftGap = 30;      // left of the plot
inline constexpr int kZTPrintBelowPlot = 56;    // time labels and the table header
inline constexpr int kZTPrintRowHeight = 20;
inline constexpr int kZTPrintCursorGap = 30;
inline constexpr double kZTPrintAspect = 1.25;  // plot width to height

// Rows under the plot: one per trace (shown or not), and with a shown cursor a header row, one
// row per shown cursor and a difference row when both are shown.
int ZTPrintRowCount(int traceCount, bool cursor1Shown, bool cursor2Shown);

// The plot in the drawing rectangle (width, absolute height, both after the header) with `rows`
// table rows and the cursor gap when a cursor is shown, at the width-to-height ratio 1.25.
ZTPrintPlotSize ZTComputePrintPlot(int drawWidth, int drawHeight, int rows, bool cursorGap);

inline constexpr int kZTPrintColumnGap = 12; // between the widest texts of two table columns

// The centres of the information table's columns. Each column keeps its preferred centre unless
// its widest text (header or cell, `widths`) would overlap the column before it, then moves right
// just enough to leave the gap; columns that would then cross the page's right edge (pageWidth)
// move back left, as long as the first column still starts on the page.
std::vector<int> ZTPrintColumnCentres(const std::vector<int>& preferred, const std::vector<int>& widths, int pageWidth);

// The centre of a label of `width` units wanted at x, moved so that it lies within left..right.
int ZTPrintLabelCentre(int x, int width, int left, int right);

// Which labels of an axis print: every step-th from the first, the smallest step at which no two
// printed labels (of `widths`, centred at `centres`, left to right) come closer than `gap`. A
// label too wide for any step leaves the first one alone (step = the label count).
int ZTPrintLabelStep(const std::vector<int>& centres, const std::vector<int>& widths, int gap);
