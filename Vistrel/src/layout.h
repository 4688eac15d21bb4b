#pragma once
// Where the control puts its labels, margins and grid, computed without a device: every text is
// measured through a callback, so the same layout serves the screen, a printer and tests.
#include "gdi/types.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::vistrel::layout {

using gdi::POINT;
using gdi::RECT;
using gdi::SIZE;

// Extent of a text in the label font, in the device's logical units.
using Measure = std::function<SIZE(std::string_view)>;

// A frequency as the labels show it: "2.50 MHz", "500.00 uHz"; 0.0 below 1e-12 and from 1e12 on.
std::string frequencyText(double v);
// "%.2f" of a level.
std::string levelText(double v);

struct Margins {
    int left = 38;
    int right = 20;
    int top = 20;
    int bottom = 36;
    friend bool operator==(const Margins&, const Margins&) = default;
};
// Margins for a control `height` pixels high: room above for the level text of max, below for
// the frequency labels, at the right for half of the last frequency text, and at the left for the
// widest level label the column draws (never less than the texts of min and max).
Margins margins(const Measure& measure, int height, int numVertDiv, double min, double max, double finish);

struct Label {
    std::string text;
    RECT rect;            // where the text is drawn
    unsigned format = 0;  // DT_* alignment inside rect
};
// Frequency labels in the strip under the plot, from start to finish over numHorDiv divisions,
// thinned to every step-th division until no text comes nearer the next than its height.
std::vector<Label> frequencyLabels(const Measure& measure, RECT strip, int numHorDiv, double start, double finish);
// Level labels in the column left of the plot, from max at the top to min at the bottom.
std::vector<Label> levelLabels(const Measure& measure, RECT column, int numVertDiv, double min, double max);

// The screen grid: single pixels, five dots per division and a small cross at each major crossing.
std::vector<POINT> screenGridPoints(RECT plot, int numHorDiv, int numVertDiv);
struct Line {
    POINT from;
    POINT to;
};
// The printed grid: whole lines (drawn with a dotted pen).
std::vector<Line> printGridLines(RECT plot, int numHorDiv, int numVertDiv);

// The smallest label-font height (7, 9, 11, ...) whose "21" is at least 2.95 mm high;
// hundredthsMm(height) measures it on the device.
int fitLabelFontHeight(const std::function<int(int height)>& hundredthsMm);

} // namespace zt::vistrel::layout
