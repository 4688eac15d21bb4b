/*
 * Builds the displays bar by giving ControlBar its fixed id and title.
 */
#include "shell/ZTFrameBars.h"

#include "model/ZTSystem.h"

ZTDisplaysPrprtBar::ZTDisplaysPrprtBar(zt::ui::MainFrame* main)
    : ControlBar(kZTDisplaysBarId, "Display Properties", main)
{
}
