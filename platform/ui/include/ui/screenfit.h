#pragma once
// Windows that come back at a stored or remembered place are brought onto the screens there are
// now: a window is kept where it is when it lies whole on a screen's available area; otherwise it
// goes onto the screen that shows most of it (the primary one when none does), shrunk to that
// area when it is larger, and moved just far enough to lie within it.

#include <QMargins>
#include <QRect>

#include <vector>

class QWidget;

namespace zt::ui {

// The client rectangle a window with `frame` margins should take, given the available areas of
// the screens, the primary one first. Without any screen the rectangle stays as it is.
QRect fitClientRect(const QRect& client, const QMargins& frame, const std::vector<QRect>& areas);

// Applies fitClientRect to a top-level window with the screens Qt knows and the frame the window
// has (none before it is first shown); a maximised or full-screen window is left alone. True when
// the window was moved or resized. A frame that the window system gives the window later, or
// changes, brings the window onto the screen again at its next event.
bool fitOnScreen(QWidget* window);

} // namespace zt::ui
