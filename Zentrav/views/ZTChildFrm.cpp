#include "views/ZTChildFrm.h"

#include "views/ZTDisplay.h"

#include <cstdio>

std::string ZTChildFrm::FormatDisplayName(int windowNumber)
{
    char text[32];
    std::snprintf(text, sizeof text, "YT%d", windowNumber > 0 ? windowNumber : 1);
    return text;
}

std::string ZTChildFrm::GetDisplayName() const { return FormatDisplayName(windowNumber()); }

void ZTChildFrm::attachView(zt::ui::View* view)
{
    zt::ui::ChildFrame::attachView(view);
    // A frame the area maximised on arrival (its active child is maximised) keeps the area's size.
    if (!isMaximized())
        adjustSize();
}

ZTChildFrm::~ZTChildFrm()
{
    if (auto* display = dynamic_cast<ZTDisplay*>(view()))
        display->OnDestroy();
}

void ZTChildFrm::destroyFrame()
{
    if (auto* display = dynamic_cast<ZTDisplay*>(view()))
        display->OnDestroy();
    zt::ui::ChildFrame::destroyFrame();
}

void ZTChildFrm::setFrameTitle(const std::string& title)
{
    zt::ui::ChildFrame::setFrameTitle(title);
    if (auto* v = dynamic_cast<ZTView*>(view()))
        v->SetTitle(title);
}
