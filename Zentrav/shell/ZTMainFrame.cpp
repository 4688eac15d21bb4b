#include "shell/ZTMainFrame.h"

#include "model/ZTSystem.h"

ZTMainFrame::ZTMainFrame() = default;

ZTMainFrame::~ZTMainFrame() = default;

bool ZTMainFrame::LoadFrame()
{
    return true;
}

ZTSystem* ZTMainFrame::GetActiveSystem() const
{
    return dynamic_cast<ZTSystem*>(activeDocument());
}

ZTDisplay* ZTMainFrame::GetActiveDisplay() const
{
    return nullptr;
}

bool ZTMainFrame::onClose()
{
    return closeHandler_ ? closeHandler_() : true;
}

void ZTMainFrame::ActivateFromSecondInstance()
{
    showMaximized();
    raise();
    activateWindow();
}

std::unique_ptr<IZTSystemPropertyBar> ZTMainFrame::AddSystemBar(ZTSystem*)
{
    return nullptr;
}

std::unique_ptr<IZTChannelPropertyBar> ZTMainFrame::CreateChannelBar(ZTChannel*)
{
    return nullptr;
}

void ZTMainFrame::RemoveChannelBar(ZTChannel*) {}

void ZTMainFrame::SetActiveView(zt::ui::View*, bool) {}

void ZTMainFrame::SelectPropertyBarsForView(zt::ui::View*) {}

void ZTMainFrame::RemoveWatchedChannel(ZTChannel*) {}

zt::ui::View* ZTMainFrame::NewSpectrumView(ZTSystem*)
{
    return nullptr;
}
