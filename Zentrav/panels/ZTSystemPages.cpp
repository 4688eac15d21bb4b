#include "panels/ZTSystemPages.h"

#include <algorithm>

#include "model/ZTTrigger.h"
#include "panels/ZTPanelControls.h"
#include "ui/dlgtemplate.h"

namespace {

const ZTSystemPageFactory g_standardFactory;
const ZTSystemPageFactory* g_factory = nullptr;

zt::ui::DialogTemplate StandInTemplate(std::uint32_t id)
{
    using namespace zt::ui;
    DialogTemplate t;
    t.id = id;
    t.kind = DialogKind::Child;
    t.dlu = QSize(150, 90);
    t.controls.push_back({ControlId{0xFFFF}, ControlClass::Static, {}, "Stand-in page", QRect(6, 6, 130, 10)});
    return t;
}

void FixSize(QWidget* page, QSize size)
{
    if (!size.isEmpty())
        page->setFixedSize(size);
}

} // namespace

const ZTSystemPageFactory& ZTGetSystemPageFactory() { return g_factory ? *g_factory : g_standardFactory; }

void ZTSetSystemPageFactory(const ZTSystemPageFactory* factory) { g_factory = factory; }

void ZTRegisterSystemPageTemplates()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    ZTRegisterPanelControls();
    zt::ui::registerDialogTemplate(StandInTemplate(kZTTriggerPageTemplate));
}

int ZTPageCallLog::Count(const std::string& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// ---- trigger ------------------------------------------------------------------------------------

ZTTriggerPageStandIn::ZTTriggerPageStandIn(ZTTrigger* trigger, QSize size)
    : ZTTriggerPageBase(kZTTriggerPageTemplate), trigger_(trigger), size_(size)
{
    ZTRegisterSystemPageTemplates();
    if (trigger_)
        trigger_->SetSourcePage(this);
}

ZTTriggerPageStandIn::~ZTTriggerPageStandIn()
{
    if (trigger_ && trigger_->GetSourcePage() == this)
        trigger_->SetSourcePage(nullptr);
}

bool ZTTriggerPageStandIn::OnInitPage()
{
    FixSize(this, size_);
    return true;
}

void ZTTriggerPageStandIn::UpdateSourceList() { log.calls.push_back("UpdateSourceList"); }
void ZTTriggerPageStandIn::UpdateLevel() { log.calls.push_back("UpdateLevel"); }
void ZTTriggerPageStandIn::UpdateControls() { log.calls.push_back("UpdateControls"); }
void ZTTriggerPageStandIn::SetAdvancedMode(bool on)
{
    advanced_ = on;
    log.calls.push_back(std::string("SetAdvancedMode ") + (on ? "1" : "0"));
}
void ZTTriggerPageStandIn::OnApply() { log.calls.push_back("OnApply"); }
