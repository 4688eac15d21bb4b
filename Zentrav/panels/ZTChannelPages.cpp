// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "views/CAxTrace.h"

#include "panels/ZTChannelPages.h"

#include <algorithm>

#include "panels/ZTEngUnitsDlg.h"
#include "panels/ZTPanelControls.h"
#include "ui/dlgtemplate.h"

namespace {

const ZTChannelPageFactory g_standardFactory;
const ZTChannelPageFactory* g_factory = nullptr;

zt::ui::DialogTemplate StandInTemplate(std::uint32_t id, QSize dlu, const char* names)
{
    using namespace zt::ui;
    DialogTemplate t;
    t.id = id;
    t.kind = DialogKind::Child;
    t.dlu = dlu;
    t.controls.push_back({ControlId{0xFFFF}, ControlClass::Static, {}, names, QRect(4, 4, dlu.width() - 8, 20)});
    return t;
}

bool FixSize(QWidget* page, QSize size)
{
    if (!size.isEmpty())
        page->setFixedSize(size);
    return true;
}

std::intptr_t RecordRefresh(ZTPageCallLog& log, const zt::ui::Message& m)
{
    if (m.msg == kZTRefreshPageMsg)
        log.calls.push_back("Refresh " + std::to_string(m.wParam));
    else if (m.msg == zt::ui::msg::Command)
        log.calls.push_back("Command " + std::to_string(zt::ui::loWord(m.wParam)));
    return 0;
}

} // namespace

int ZTPageCallLog::Count(const std::string& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

const ZTChannelPageFactory& ZTGetChannelPageFactory() { return g_factory ? *g_factory : g_standardFactory; }

void ZTSetChannelPageFactory(const ZTChannelPageFactory* factory) { g_factory = factory; }

void ZTRegisterChannelPageTemplates()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    ZTRegisterPanelControls();
    zt::ui::DialogTemplate display =
        StandInTemplate(kZTChannelDisplayPageTemplate, QSize(152, 42), "Stand-in: channel display page");
    display.controls.push_back({zt::ui::ControlId{kZTUnitsButtonId}, zt::ui::ControlClass::Button, {}, "Units ...",
                                QRect(100, 26, 48, 12)});
    zt::ui::registerDialogTemplate(std::move(display));
    zt::ui::registerDialogTemplate(
        StandInTemplate(kZTChannelInputPageTemplate, QSize(161, 42), "Stand-in: channel input page"));
    zt::ui::registerDialogTemplate(
        StandInTemplate(kZTSubChannelPageTemplate, QSize(152, 45), "Stand-in: sub-range channel page"));
    zt::ui::registerDialogTemplate(StandInTemplate(kZTVertAvgPageTemplate, QSize(149, 42), "Stand-in: averaging page"));
    zt::ui::registerDialogTemplate(
        StandInTemplate(kZTCompositeDisplayPageTemplate, QSize(152, 42), "Stand-in: multi-channel display page"));
}

// ---- input --------------------------------------------------------------------------------------

ZTChannelInputPageStandIn::ZTChannelInputPageStandIn(ZTChannel* channel, QSize size)
    : ZTChannelInputPageBase(kZTChannelInputPageTemplate), channel_(channel), size_(size)
{
    ZTRegisterChannelPageTemplates();
}

bool ZTChannelInputPageStandIn::OnInitPage() { return FixSize(this, size_); }
void ZTChannelInputPageStandIn::UpdateControls() { log.calls.push_back("UpdateControls"); }
void ZTChannelInputPageStandIn::SetInvertCheck(std::uint8_t state)
{
    log.calls.push_back("SetInvertCheck " + std::to_string(state));
}
void ZTChannelInputPageStandIn::EnableRangeCombo() { log.calls.push_back("EnableRangeCombo"); }

std::intptr_t ZTChannelInputPageStandIn::onMessage(const zt::ui::Message& m)
{
    if (m.msg != kZTRefreshPageMsg)
        return ZTChannelInputPageBase::onMessage(m);
    return RecordRefresh(log, m);
}

// ---- display ------------------------------------------------------------------------------------

ZTChannelDisplayPageStandIn::ZTChannelDisplayPageStandIn(ZTChannel* channel, QSize size)
    : ZTChannelDisplayPageBase(kZTChannelDisplayPageTemplate), channel_(channel), size_(size)
{
    ZTRegisterChannelPageTemplates();
}

bool ZTChannelDisplayPageStandIn::OnInitPage()
{
    on(zt::ui::CommandId{kZTUnitsButtonId}, [this] { ZTRunEngUnitsDialog(channel_); });
    return FixSize(this, size_);
}
void ZTChannelDisplayPageStandIn::UpdateFromView(zt::ui::View*) { log.calls.push_back("UpdateFromView"); }
void ZTChannelDisplayPageStandIn::UpdateFromActiveView() { log.calls.push_back("UpdateFromActiveView"); }
void ZTChannelDisplayPageStandIn::UpdateColors() { log.calls.push_back("UpdateColors"); }
void ZTChannelDisplayPageStandIn::UpdatePosition() { log.calls.push_back("UpdatePosition"); }

// ---- multi-channel display ----------------------------------------------------------------------

ZTCompositeDisplayPageStandIn::ZTCompositeDisplayPageStandIn(QSize size)
    : ZTCompositeDisplayPageBase(kZTCompositeDisplayPageTemplate), size_(size)
{
    ZTRegisterChannelPageTemplates();
}

bool ZTCompositeDisplayPageStandIn::OnInitPage() { return FixSize(this, size_); }
void ZTCompositeDisplayPageStandIn::SetView(zt::ui::View*) { log.calls.push_back("SetView"); }

std::intptr_t ZTCompositeDisplayPageStandIn::onMessage(const zt::ui::Message& m)
{
    const bool scaleStep = m.msg == zt::ui::msg::Command &&
                           (zt::ui::loWord(m.wParam) == 1178 || zt::ui::loWord(m.wParam) == 1179);
    if (m.msg != kZTRefreshPageMsg && !scaleStep)
        return ZTCompositeDisplayPageBase::onMessage(m);
    return RecordRefresh(log, m);
}

// ---- sub-range and averaging --------------------------------------------------------------------

ZTChannelSourcePageStandIn::ZTChannelSourcePageStandIn(std::uint32_t templateId, ZTChannel* channel, QSize size)
    : ZTChannelSourcePageBase(templateId), channel_(channel), size_(size)
{
    ZTRegisterChannelPageTemplates();
}

bool ZTChannelSourcePageStandIn::OnInitPage() { return FixSize(this, size_); }
void ZTChannelSourcePageStandIn::UpdateControls() { log.calls.push_back("UpdateControls"); }
