#include "views/ZTWindowHelpers.h"

#include "ui/childframe.h"
#include "ui/mainframe.h"

#include <QMdiArea>
#include <QWidget>

#include <algorithm>
#include <cstdint>

std::unique_ptr<zt::ui::TrackingToolTip> CreateTrackingToolTip(QWidget* owner, std::function<std::string()> text)
{
    auto tip = zt::ui::TrackingToolTip::create(owner, std::move(text));
    if (tip)
        tip->activate(true);
    return tip;
}

namespace {

bool SetShown(QWidget* control, bool show)
{
    if (!control)
        return false;
    // The control's own visibility, as the platform's show result gives it: a control inside a
    // hidden window still counts as visible.
    const bool before = !control->isHidden();
    if (show) {
        // Shown as it stands: no activation, no focus taken.
        const bool noActivate = control->testAttribute(Qt::WA_ShowWithoutActivating);
        control->setAttribute(Qt::WA_ShowWithoutActivating, true);
        control->show();
        control->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
    } else {
        control->hide();
    }
    return before;
}

} // namespace

bool HideControl(QWidget* control) { return SetShown(control, false); }

bool ShowControl(QWidget* control) { return SetShown(control, true); }

void ZTPlaceFrameInArea(zt::ui::ChildFrame* frame, const zt::gdi::RECT& stored)
{
    // Far edges would overflow a width or a QRect's own right edge. Every area is far smaller than
    // this bound, so within it the placement below comes out the same.
    static constexpr int64_t kBound = int64_t{1} << 24;
    const auto bounded = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kBound, kBound)); };
    ZTPlaceFrameInArea(frame, QRect(bounded(stored.left), bounded(stored.top),
                                    bounded(int64_t{stored.right} - stored.left),
                                    bounded(int64_t{stored.bottom} - stored.top)));
}

void ZTPlaceFrameInArea(zt::ui::ChildFrame* frame, const QRect& rect)
{
    if (!frame)
        return;
    QRect r = rect;
    if (zt::ui::MainFrame* main = frame->mainFrame()) {
        const QRect area = main->mdiArea()->viewport()->rect();
        if (area.width() > 0 && area.height() > 0) {
            r.setWidth(std::min(r.width(), area.width()));
            r.setHeight(std::min(r.height(), area.height()));
            r.moveLeft(std::clamp(r.left(), 0, area.width() - r.width()));
            r.moveTop(std::clamp(r.top(), 0, area.height() - r.height()));
        }
    }
    frame->showNormal();
    frame->setGeometryInArea(r);
    frame->update();
}
