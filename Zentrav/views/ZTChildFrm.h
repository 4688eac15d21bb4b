#pragma once
// The child frame of a time-domain display. It names its display "YT%d" after the frame's
// window number among the document's frames.
//
// Stand-in for the display child frame with its left marker bar and status bar: this frame has
// neither bar, so the bar calls find nothing to do.

#ifndef Q_MOC_RUN
#include <string>
#endif

#include "ui/childframe.h"

class ZTChildFrm : public zt::ui::ChildFrame {
public:
    explicit ZTChildFrm(zt::ui::MainFrame* main) : zt::ui::ChildFrame(main) {}
    ~ZTChildFrm() override;

    // The display lets go of its traces before it leaves its document.
    void destroyFrame() override;
    // The view keeps the caption as its title (printing and the display bar show it).
    void setFrameTitle(const std::string& title) override;

    // The frame opens at a size that shows its view.
    void attachView(zt::ui::View* view) override;

    // "YT%d" with the frame's window number (a lone frame counts as 1).
    std::string GetDisplayName() const;
    static std::string FormatDisplayName(int windowNumber);

    // The left marker bar: none here.
    void InvalidateLeftBar() {}
    void RemoveTraceMarker(const void* /*trace*/) {}
};
