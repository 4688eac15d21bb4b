// First: the data-object headers behind the spectrum view use a name that Qt's keywords take.
#include "views/ZTAxView.h"

#include "panels/ZTDisplayPages.h"

#include "panels/ZTChannelsListCtrl.h"
#include "ui/dlgtemplate.h"

using namespace ztdisppage;
using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;

namespace {

// Stand-in until the spectrum view's general page lands: template 381's controls with an empty
// trace list; the spins do nothing.
class ZTSpectrumViewPageStandIn : public ZTSpectrumViewPageBase {
public:
    ZTSpectrumViewPageStandIn() : ZTSpectrumViewPageBase(kZTSpectrumViewPageTemplate)
    {
        using namespace zt::ui;
        if (!isControlClassRegistered("ZTChannelsListCtrl"))
            registerControlClass("ZTChannelsListCtrl", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
                return new ZTChannelsListCtrl(parent);
            });
        const std::uint32_t child = ws::Visible | ws::Child;
        DialogTemplate t;
        t.id = kZTSpectrumViewPageTemplate;
        t.kind = DialogKind::Child;
        t.dlu = QSize(128, 96);
        t.controls = {
            ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Stand-in: spectrum view page", QRect(4, 2, 120, 10), child},
            ControlTemplate{ControlId{kSpectrumCenterSpin}, ControlClass::UpDown, {}, {}, QRect(10, 14, 10, 12), child},
            ControlTemplate{ControlId{kSpectrumSpanSpin}, ControlClass::UpDown, {}, {}, QRect(24, 14, 10, 12), child},
            ControlTemplate{ControlId{kSpectrumMaxSpin}, ControlClass::UpDown, {}, {}, QRect(70, 14, 10, 12), child},
            ControlTemplate{ControlId{kSpectrumMinSpin}, ControlClass::UpDown, {}, {}, QRect(84, 14, 10, 12), child},
            ControlTemplate{ControlId{kSpectrumBothSpin}, ControlClass::UpDown, {}, {}, QRect(98, 14, 10, 24), child},
            ControlTemplate{ControlId{kSpectrumTraceList}, ControlClass::Custom, "ZTChannelsListCtrl", {},
                            QRect(4, 42, 120, 50), child},
        };
        registerDialogTemplate(std::move(t));
    }
    void Refresh() override {}
};

} // namespace

ZTSpectrumViewPageBase* ZTMakeSpectrumViewPage(ZTAxView*) { return new ZTSpectrumViewPageStandIn; }
