#include "shell/ZTFrameBars.h"

#include "model/ZTSystem.h"

ZTDisplaysPrprtBar::ZTDisplaysPrprtBar(zt::ui::MainFrame* main)
    : ControlBar(kZTDisplaysBarId, "Display Properties", main)
{
}

ZTChannelsPrprtBar::ZTChannelsPrprtBar(zt::ui::MainFrame* main)
    : ControlBar(kZTChannelsBarId, "Channel Properties", main)
{
}
