#include "panels/ZTSystemPages.h"

#include <algorithm>

#include "panels/ZTPanelControls.h"
#include "ui/dlgtemplate.h"

namespace {

const ZTSystemPageFactory g_standardFactory;
const ZTSystemPageFactory* g_factory = nullptr;

zt::ui::DialogTemplate StandInTemplate(std::uint32_t id, bool withEdit)
{
    using namespace zt::ui;
    DialogTemplate t;
    t.id = id;
    t.kind = DialogKind::Child;
    t.dlu = QSize(150, 90);
    t.controls.push_back({ControlId{0xFFFF}, ControlClass::Static, {}, "Stand-in page", QRect(6, 6, 130, 10)});
    if (withEdit) {
        ControlTemplate edit{ControlId{kZTStandInEditId}, ControlClass::Custom, "ZTSmartEdit", "",
                             QRect(6, 20, 60, 12)};
        edit.style |= ws::TabStop | ws::Border;
        t.controls.push_back(edit);
    }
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
    zt::ui::registerDialogTemplate(StandInTemplate(kZTBoardPageTemplate, true));
    zt::ui::registerDialogTemplate(StandInTemplate(kZTDepthPageTemplate, true));
}

int ZTPageCallLog::Count(const std::string& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// ---- board --------------------------------------------------------------------------------------

ZTBoardPageStandIn::ZTBoardPageStandIn(ZTCard* card, QSize size)
    : ZTBoardPageBase(kZTBoardPageTemplate), card_(card), size_(size)
{
    ZTRegisterSystemPageTemplates();
}

bool ZTBoardPageStandIn::OnInitPage()
{
    FixSize(this, size_);
    return true;
}

void ZTBoardPageStandIn::UpdateControls() { log.calls.push_back("UpdateControls"); }
void ZTBoardPageStandIn::SelectMode(std::uint16_t mode) { log.calls.push_back("SelectMode " + std::to_string(mode)); }
void ZTBoardPageStandIn::SetExtClockRate(std::int64_t rate)
{
    log.calls.push_back("SetExtClockRate " + std::to_string(rate));
}
void ZTBoardPageStandIn::RefillSampleRates() { log.calls.push_back("RefillSampleRates"); }
void ZTBoardPageStandIn::TogglePowerOnControl() { log.calls.push_back("TogglePowerOnControl"); }
void ZTBoardPageStandIn::OnApply() { log.calls.push_back("OnApply"); }

// ---- depth --------------------------------------------------------------------------------------

ZTDepthPageStandIn::ZTDepthPageStandIn(ZTCard* card, QSize size)
    : ZTDepthPageBase(kZTDepthPageTemplate), card_(card), size_(size)
{
    ZTRegisterSystemPageTemplates();
}

bool ZTDepthPageStandIn::OnInitPage()
{
    FixSize(this, size_);
    return true;
}

void ZTDepthPageStandIn::UpdateControls() { log.calls.push_back("UpdateControls"); }
void ZTDepthPageStandIn::UpdateDepthControls() { log.calls.push_back("UpdateDepthControls"); }
void ZTDepthPageStandIn::SetPreTrigger(bool on)
{
    preTrigger_ = on;
    log.calls.push_back(on ? "SetPreTrigger 1" : "SetPreTrigger 0");
}
void ZTDepthPageStandIn::ApplyTimeout() { log.calls.push_back("ApplyTimeout"); }
void ZTDepthPageStandIn::OnApply() { log.calls.push_back("OnApply"); }
