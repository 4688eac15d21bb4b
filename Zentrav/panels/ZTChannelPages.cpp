// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "views/CAxTrace.h"

#include "panels/ZTChannelPages.h"

#include <algorithm>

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
    zt::ui::registerDialogTemplate(
        StandInTemplate(kZTFFTTracePageTemplate, QSize(152, 42), "Stand-in: spectrum trace page"));
}

// ---- averaging --------------------------------------------------------------------

ZTChannelSourcePageStandIn::ZTChannelSourcePageStandIn(std::uint32_t templateId, ZTChannel* channel, QSize size)
    : ZTChannelSourcePageBase(templateId), channel_(channel), size_(size)
{
    ZTRegisterChannelPageTemplates();
}

bool ZTChannelSourcePageStandIn::OnInitPage() { return FixSize(this, size_); }
void ZTChannelSourcePageStandIn::UpdateControls() { log.calls.push_back("UpdateControls"); }

// ---- spectrum trace -----------------------------------------------------------------------------

ZTFFTTracePageStandIn::ZTFFTTracePageStandIn(CAxTrace* trace, QSize size)
    : ZTFFTTracePageBase(kZTFFTTracePageTemplate), trace_(trace), size_(size)
{
    ZTRegisterChannelPageTemplates();
}

bool ZTFFTTracePageStandIn::OnInitPage() { return FixSize(this, size_); }
void ZTFFTTracePageStandIn::UpdateControls() { log.calls.push_back("UpdateControls"); }
std::string ZTFFTTracePageStandIn::GetChannelName() const { return trace_ ? trace_->GetChannelName() : std::string(); }
