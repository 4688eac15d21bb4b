#pragma once
// How the property bars (systems, displays, channels) lay out what they show: a tab control of
// objects (tabs at the bottom), in it one window per object, in each window a tab control of
// pages, and the pages. Every level is as large as its largest page's layout needs and as wide as
// the bar gives it, so a wider bar widens its pages and a page that grows makes its bar grow.
// GUI thread only.

#include <QSize>

namespace zt::ui {
class TabControl;
}

// Places the objects' tab control and all below it in `width` pixels (never narrower than they
// need) and returns the size they need.
QSize ZTLayoutBarContent(zt::ui::TabControl* objects, int width);
// What the objects' tab control needs for its largest page (its size before it was laid out).
QSize ZTBarNaturalSize(const zt::ui::TabControl* objects);
// The size a bar needs around its objects' tab control: its natural size grown by 3 on every
// side (the control's own size before it was ever laid out).
QSize ZTBarFixedLayout(const zt::ui::TabControl* objects);
