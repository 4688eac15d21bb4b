// First: the data-object headers behind the spectrum view use a name that Qt's keywords take.
#include "views/ZTAxView.h"

#include "panels/ZTDisplayPages.h"

#include <cmath>

#include "panels/ZTChannelsListCtrl.h"
#include "ui/dlgtemplate.h"

using namespace ztdisppage;
using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;

namespace {

// Registers the page's template and the control class of its trace list on the first call; later
// calls return at the flag. The list's class is registered before the template that names it.
// Positions are in dialog units, and the controls that take part in the logic are found again by
// the ids given here.
void RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    using namespace zt::ui;
    ZTRegisterChannelsListCtrlClass();
    const std::uint32_t child = ws::Visible | ws::Child;
    const std::uint32_t spin = child | cs::UdsArrowKeys;
    auto text = [&](const char* s, int x, int y) {
        return ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, s, QRect(x, y, 24, 8), child};
    };
    DialogTemplate t;
    t.id = kZTSpectrumViewPageTemplate;
    t.kind = DialogKind::Child;
    t.dlu = QSize(128, 96);
    t.controls = {
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Horizontal", QRect(4, 2, 58, 40), child},
        text("Center", 8, 14),
        ControlTemplate{ControlId{kSpectrumCenterSpin}, ControlClass::UpDown, {}, {}, QRect(44, 11, 10, 14), spin},
        text("Span", 8, 28),
        ControlTemplate{ControlId{kSpectrumSpanSpin}, ControlClass::UpDown, {}, {}, QRect(44, 25, 10, 14), spin},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Vertical", QRect(66, 2, 58, 40), child},
        text("Max", 70, 14),
        ControlTemplate{ControlId{kSpectrumMaxSpin}, ControlClass::UpDown, {}, {}, QRect(96, 11, 10, 14), spin},
        text("Min", 70, 28),
        ControlTemplate{ControlId{kSpectrumMinSpin}, ControlClass::UpDown, {}, {}, QRect(96, 25, 10, 14), spin},
        ControlTemplate{ControlId{kSpectrumBothSpin}, ControlClass::UpDown, {}, {}, QRect(110, 11, 10, 28), spin},
        ControlTemplate{ControlId{kSpectrumTraceList}, ControlClass::Custom, "ZTChannelsListCtrl", {},
                        QRect(4, 46, 120, 46), child | ws::TabStop},
    };
    registerDialogTemplate(std::move(t));
}

// 5 x floor(v / 5): the vertical limits move on a 5 dB grid.
double Snap5(double v) { return 5.0 * std::floor(v / 5.0); }

} // namespace

// A tenth of the value's decade, so that one click moves the second leading digit: 250 steps by
// 10, 2500 by 100. Values up to 10, negative ones included, step by 1, which also keeps zero and
// negative numbers out of log10. The step follows the present value: 100 goes down by 10 to 90,
// and 90 then moves by 1.
double ZTSpectrumStep(double value)
{
    return value > 10.0 ? std::pow(10.0, std::floor(std::log10(value)) - 1.0) : 1.0;
}

ZTFFTViewGeneralPrprtDlg::ZTFFTViewGeneralPrprtDlg(ZTAxView* view)
    : ZTSpectrumViewPageBase(kZTSpectrumViewPageTemplate), view_(view)
{
    // The base was given only the template's id; the template has to be registered before the
    // page's window is built from it.
    RegisterTemplate();
}

void ZTFFTViewGeneralPrprtDlg::bindControls() { list_ = bind<ZTChannelsListCtrl>(kSpectrumTraceList); }

bool ZTFFTViewGeneralPrprtDlg::OnInitPage()
{
    list_->setColumnWidth(0, ZTChannelsListCtrl::kItemWidth);
    list_->SetImageLists(&ZTTraceListSmallImages(), &ZTTraceListStateImages());
    // One handler serves all five spins; it captures the id by value because the loop variable is
    // gone when a click arrives. A negative delta is the up arrow.
    for (std::uint32_t id : {kSpectrumCenterSpin, kSpectrumSpanSpin, kSpectrumMaxSpin, kSpectrumMinSpin, kSpectrumBothSpin})
        onNotifyEx(ControlId{id}, zt::ui::nc::UDN_DELTAPOS, [this, id](zt::ui::Notify& n) {
            OnSpin(id, n.delta < 0);
            n.result = 0;
        });
    Refresh();
    return true;
}

// Fills the list anew from the view. It does nothing without a view or before bindControls has set
// the list.
void ZTFFTViewGeneralPrprtDlg::Refresh()
{
    if (view_ && list_)
        list_->FillFromSpectrumView(view_);
}

// Each click starts from what the view holds now, as the page keeps no copy of the limits. The
// list is filled again after the change.
void ZTFFTViewGeneralPrprtDlg::OnSpin(std::uint32_t id, bool up)
{
    if (!view_)
        return;
    const double sign = up ? 1.0 : -1.0;
    if (id == kSpectrumMaxSpin || id == kSpectrumMinSpin || id == kSpectrumBothSpin) {
        // Both limits are read before either is written, so the first setter cannot influence the
        // value used for the second.
        const double max = view_->GetVerticalMaximum();
        const double min = view_->GetVerticalMinimum();
        if (id == kSpectrumMaxSpin) {
            // The limit that is not stepped is put on the grid too: from -97 .. -3, one click up
            // on Max gives -100 .. 0.
            view_->SetVerticalMinimum(Snap5(min));
            view_->SetVerticalMaximum(Snap5(max) + 5.0 * sign);
        } else if (id == kSpectrumMinSpin) {
            view_->SetVerticalMinimum(Snap5(min) + 5.0 * sign);
            view_->SetVerticalMaximum(Snap5(max));
        } else {
            // Both limits move by the same 5 dB, so the snapped distance between them is kept.
            view_->SetVerticalMaximum(Snap5(max) + 5.0 * sign);
            view_->SetVerticalMinimum(Snap5(min) + 5.0 * sign);
        }
    } else if (id == kSpectrumSpanSpin) {
        const double span = view_->GetHorizontalSpan();
        view_->SetHorizontalSpan(span + ZTSpectrumStep(span) * sign);
    } else if (id == kSpectrumCenterSpin) {
        const double centre = view_->GetHorizontalCenter();
        view_->SetHorizontalCenter(centre + ZTSpectrumStep(centre) * sign);
    }
    Refresh();
}

ZTSpectrumViewPageBase* ZTMakeSpectrumViewPage(ZTAxView* view) { return new ZTFFTViewGeneralPrprtDlg(view); }
