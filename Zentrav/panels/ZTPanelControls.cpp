/*
 * Maps the class names in dialog templates to factories, so that a dialog built from a template
 * gets these widgets with the template's style applied.
 */
#include "panels/ZTPanelControls.h"

#include "ui/dlgtemplate.h"

void ZTRegisterPanelControls()
{
    using zt::ui::ControlTemplate;
    zt::ui::registerControlClass("ZTSmartButton", [](const ControlTemplate& t, QWidget* parent) -> QWidget* {
        auto* b = new ZTSmartButton(parent);
        // The button kind is a value spread over the TypeMask bits, not a single flag, so the
        // masked bits are compared whole.
        b->setDefault((t.style & zt::ui::bs::TypeMask) == zt::ui::bs::DefPushButton);
        return b;
    });
    zt::ui::registerControlClass("ZTSmartEdit", [](const ControlTemplate& t, QWidget* parent) -> QWidget* {
        auto* e = new ZTSmartEdit(parent);
        e->setReadOnly(t.style & zt::ui::cs::EsReadOnly);
        return e;
    });
    zt::ui::registerControlClass("CLabel", [](const ControlTemplate& t, QWidget* parent) -> QWidget* {
        return new CLabel(parent, t.style);
    });
    zt::ui::registerControlClass("CHyperLink", [](const ControlTemplate& t, QWidget* parent) -> QWidget* {
        return new CHyperLink(parent, t.style);
    });
}
