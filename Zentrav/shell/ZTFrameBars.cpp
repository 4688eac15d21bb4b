#include "shell/ZTFrameBars.h"

#include "model/ZTSystem.h"

bool ZTSystemPagesStandIn::HasDepthPage() const { return system_ && system_->GetCard(); }

ZTSystemsPrprtBar::ZTSystemsPrprtBar(zt::ui::MainFrame* main) : ControlBar(kZTSystemsBarId, "System Properties", main)
{
}

ZTDisplaysPrprtBar::ZTDisplaysPrprtBar(zt::ui::MainFrame* main)
    : ControlBar(kZTDisplaysBarId, "Display Properties", main)
{
}

ZTChannelsPrprtBar::ZTChannelsPrprtBar(zt::ui::MainFrame* main)
    : ControlBar(kZTChannelsBarId, "Channel Properties", main)
{
}
