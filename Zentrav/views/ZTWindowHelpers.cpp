#include "views/ZTWindowHelpers.h"

#include <QWidget>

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
