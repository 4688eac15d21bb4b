#pragma once
// Fitting a template's layout to the fonts and style it is drawn with.
//
// A template gives every control a box sized for the original font and controls. Here the
// style adds its own indicators, frames and padding, and the fonts differ, so a caption may not
// fit its box. neededSize() says how large a control's box must be to show its text whole;
// EdgeMap grows a layout so that every box gets what it needs while the boxes beside and below it
// move along (distances between edges never shrink, so nothing that did not overlap comes to).
#include <QRect>
#include <QSize>

#include <utility>
#include <vector>

class QWidget;

namespace zt::ui {

// The box a control needs to show its caption or value whole, as its style draws it: the text's
// metrics in the font the control draws with, plus the style's check or radio indicator, button
// margins, edit frame and margins, combo or spin arrows, group-box title offsets. A wrapping
// static is measured at the width of `box` (when that holds more than one line). 0 in a
// dimension asks nothing (no text, or a control that scrolls its content).
QSize neededSize(const QWidget* control, QSize box);

// A monotone map of coordinates along one axis: design edges to fitted edges.
class EdgeMap {
public:
    // Spans [lo, hi) of the design with the length each needs (needs at or below hi - lo change
    // nothing). Every edge moves right (down) by as much as the spans before it grew; `extent` is
    // the design's own size (its fitted size is map(extent)).
    static EdgeMap grow(const std::vector<std::pair<int, int>>& spans, const std::vector<int>& needs, int extent);
    // The identity.
    EdgeMap() = default;
    int map(int v) const;
    bool isIdentity() const;

private:
    std::vector<std::pair<int, int>> edges_; // (design, fitted), design ascending
};

} // namespace zt::ui
