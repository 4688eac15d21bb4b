// What a display draws into its plot on every paint, its cursor commands and read-outs.
// Placeholder bodies: filled in by the display-drawing work.
#include "views/ZTDisplay.h"

#include "uicore/command.h"

void ZTDisplay::DrawTraces(zt::gdi::Dc*) {}
void ZTDisplay::DrawOverlay(zt::gdi::Dc*) {}
void ZTDisplay::DrawSuperResLabel(COLORREF, zt::gdi::Dc*) {}
void ZTDisplay::DrawTriggerMark(zt::gdi::Dc*, int) {}
void ZTDisplay::DrawTrace(ZTTrace*, zt::gdi::Dc*) {}

void ZTDisplay::OnCursor1() {}
void ZTDisplay::OnCursor2() {}
void ZTDisplay::OnTrackMode() {}
void ZTDisplay::OnUpdateCursor1(zt::ui::CmdUI&) {}
void ZTDisplay::OnUpdateCursor2(zt::ui::CmdUI&) {}
void ZTDisplay::OnUpdateTrackMode(zt::ui::CmdUI&) {}
void ZTDisplay::HideCursor(int) {}
void ZTDisplay::DetachCursor(int) {}
void ZTDisplay::SetCursorTraceFromList(int, int) {}
void ZTDisplay::OnUpdateCursorTimePane(zt::ui::CmdUI&, int) {}
void ZTDisplay::OnUpdateDifferentTimePane(zt::ui::CmdUI&) {}
void ZTDisplay::OnUpdateCursorVoltagePane(zt::ui::CmdUI&, int) {}
void ZTDisplay::OnUpdateDifferentVoltagePane(zt::ui::CmdUI&) {}
