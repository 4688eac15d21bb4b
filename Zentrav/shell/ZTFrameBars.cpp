#include "shell/ZTFrameBars.h"

#include "ui/controls.h"
#include "ui/dlgtemplate.h"

#include "model/ZTSystem.h"

ZTDisplaysPrprtBar::ZTDisplaysPrprtBar(zt::ui::MainFrame* main)
    : ControlBar(kZTDisplaysBarId, "Display Properties", main)
{
}

ZTChannelsPrprtBar::ZTChannelsPrprtBar(zt::ui::MainFrame* main)
    : ControlBar(kZTChannelsBarId, "Channel Properties", main)
{
}

ZTWatchControlBar::ZTWatchControlBar(zt::ui::MainFrame* main)
    : ControlBar(kZTWatchBarId, "Info View", main), tree_(new zt::ui::TreeCtrl(zt::ui::cs::TvsHasButtons))
{
    tree_->resize(140, 120);
    setContent(tree_);
    // The rebuild and new-parameter commands arrive here; the tree has nothing to refill yet.
    on(kZTCmdRebuildWatchTree, [] {});
    on(zt::ui::CommandId{33019}, [] {});
}

ZTWatchControlBar::~ZTWatchControlBar() { releaseHandle(); }

int ZTWatchControlBar::GetTreeRowCount() const { return tree_->topLevelItemCount(); }

// Asked from inside the displays' paints, so the tree paints on the loop's next turn rather than
// nested in another widget's paint.
void ZTWatchControlBar::RedrawTree() { tree_->viewport()->update(); }

std::intptr_t ZTWatchControlBar::onMessage(const zt::ui::Message& m)
{
    if (m.msg == zt::ui::msg::Command) {
        runCommand(zt::ui::CommandId{zt::ui::loWord(m.wParam)});
        return 0;
    }
    // WM_APP+2 (an item was toggled) asks for nothing while the tree is empty.
    return 0;
}
