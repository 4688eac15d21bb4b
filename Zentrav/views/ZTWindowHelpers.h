#pragma once
// Window helpers the displays and bars share: the tracking tool tip that follows the mouse over a
// display, and hiding or showing a control in place. GUI thread.
#include "gdi/types.h"
#include "ui/tooltip.h"

#include <functional>
#include <memory>
#include <string>

class QRect;
class QWidget;
namespace zt::ui {
class ChildFrame;
}

// A topmost tracking tip at absolute screen positions, with no parent, for `owner`; its text is
// asked of `text` whenever it shows. Null, after the box "Couldn't create the tooltip control."
// (caption "Error"), when it cannot be made. The tip starts active: it shows at the tracked point
// as soon as the owner's text is not empty.
std::unique_ptr<zt::ui::TrackingToolTip> CreateTrackingToolTip(QWidget* owner, std::function<std::string()> text);

// Hide, or show at the present size and position without activating it. Each answers whether the
// control was visible before.
bool HideControl(QWidget* control);
bool ShowControl(QWidget* control);

// Shows an MDI child normal at `rect` (MDI area coordinates), shrunk and moved as far as needed to
// lie inside the area: a rectangle read from a file never puts a window out of reach.
void ZTPlaceFrameInArea(zt::ui::ChildFrame* frame, const QRect& rect);
// The same for a stored rectangle, whose edges may lie anywhere in the int range.
void ZTPlaceFrameInArea(zt::ui::ChildFrame* frame, const zt::gdi::RECT& stored);
