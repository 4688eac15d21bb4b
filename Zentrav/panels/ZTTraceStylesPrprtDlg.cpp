// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTSubBuffer.h"

#include "panels/ZTTraceStylesPrprtDlg.h"

#include "model/ZTChannel.h"
#include "model/ZTTrace.h"
#include "panels/ZTTraceFormatDlg.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/mainframe.h"
#include "uicore/document.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
using P = ZTTraceStylesPrprtDlg;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;

// Null when no view is active or the active view is of another kind; callers have to test it.
ZTDisplay* ActiveDisplay() { return dynamic_cast<ZTDisplay*>(zt::ui::activeView()); }

void Redraw(ZTDisplay* display)
{
    if (display)
        display->TraceDisplay()->RedrawNow();
}

} // namespace

void ZTRegisterTraceStylesPage()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    zt::ui::DialogTemplate t;
    t.id = P::IDD;
    t.kind = zt::ui::DialogKind::Child;
    t.dlu = QSize(152, 42);
    const std::uint32_t tab = kChild | ws::TabStop;
    // The group flags split the page: the two alignment radios form one group, so checking one
    // clears the other, and "Format..." opens the next group, which ends it.
    t.controls = {
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Method:", QRect(3, 4, 28, 8), kChild},
        ControlTemplate{ControlId{P::kMethodId}, ControlClass::Combo, {}, {}, QRect(32, 2, 52, 40),
                        tab | zt::ui::cs::CbsDropDownList},
        ControlTemplate{ControlId{P::kConnectDotsId}, ControlClass::CheckBox, {}, "Connect Dots",
                        QRect(88, 2, 60, 12), tab | bs::AutoCheckBox | bs::PushLike},
        ControlTemplate{ControlId{P::kAlignStartId}, ControlClass::Radio, {}, "Align by start", QRect(3, 16, 60, 10),
                        tab | ws::Group | bs::AutoRadioButton},
        ControlTemplate{ControlId{P::kAlignTriggerId}, ControlClass::Radio, {}, "Align by trigger",
                        QRect(64, 16, 64, 10), kChild | bs::AutoRadioButton},
        ControlTemplate{ControlId{P::kFormatId}, ControlClass::Button, {}, "Format...", QRect(3, 28, 36, 12),
                        tab | ws::Group},
        ControlTemplate{ControlId{P::kColorId}, ControlClass::Button, {}, "Color...", QRect(41, 28, 34, 12), tab},
        ControlTemplate{ControlId{P::kRangeShadeId}, ControlClass::CheckBox, {}, "Range shade",
                        QRect(77, 29, 12, 10), tab | bs::AutoCheckBox},
        ControlTemplate{ControlId{P::kAlphaId}, ControlClass::Slider, {}, {}, QRect(90, 28, 60, 12),
                        tab | zt::ui::cs::TbsNoTicks},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

ZTTraceStylesPrprtDlg::ZTTraceStylesPrprtDlg(QWidget* parent) : ZTPropertyPage(IDD, parent)
{
    ZTRegisterTraceStylesPage();
}

ZTTraceStylesPrprtDlg::~ZTTraceStylesPrprtDlg() = default;

bool ZTTraceStylesPrprtDlg::Create(QWidget* parent, ZTChannel* channel)
{
    // The channel must be set before the page is built, because OnInitPage ends by reading the
    // active view's trace of this channel.
    channel_ = channel;
    return CreatePage(parent);
}

bool ZTTraceStylesPrprtDlg::OnInitPage()
{
    auto* method = dynamic_cast<zt::ui::ComboBox*>(item(kMethodId));
    auto* alpha = dynamic_cast<zt::ui::Slider*>(item(kAlphaId));
    if (!method || !alpha)
        return false;
    // The order of the entries matters: an entry's index is the draw style that OnMethod hands to
    // the trace, 0 for "Mean" and 1 for "Min Max".
    method->addString("Mean");
    method->addString("Min Max");
    // The range is set before UpdateFromActiveView below places the slider, so the position is
    // judged against the right limits.
    alpha->setRange32(kAlphaMin, kAlphaMax);
    onNotify(ControlId{kMethodId}, zt::ui::nc::CBN_SELCHANGE, [this] { OnMethod(); });
    on(zt::ui::CommandId{kConnectDotsId}, [this] { OnConnectDots(); });
    // Alignment 1 means by start and 0 by trigger; UpdateFromView checks the radios by the same
    // numbers.
    on(zt::ui::CommandId{kAlignStartId}, [this] { OnAlign(1); });
    on(zt::ui::CommandId{kAlignTriggerId}, [this] { OnAlign(0); });
    on(zt::ui::CommandId{kRangeShadeId}, [this] { OnRangeShade(); });
    on(zt::ui::CommandId{kColorId}, [this] { OnColor(); });
    on(zt::ui::CommandId{kFormatId}, [this] { OnFormat(); });
    onScroll(ControlId{kAlphaId}, [this](int code, int pos) { OnAlphaScroll(code, pos); });
    UpdateFromActiveView();
    return true;
}

// Looks the trace up anew on every call instead of keeping it, so an edit goes to whichever
// display is active at that moment. The display is handed out only together with a trace: a caller
// that got a trace may use the display untested, otherwise it is null.
ZTTrace* ZTTraceStylesPrprtDlg::ActiveTrace(ZTDisplay** displayOut) const
{
    ZTDisplay* display = ActiveDisplay();
    ZTTrace* trace = display && channel_ ? display->FindTrace(channel_) : nullptr;
    if (displayOut)
        *displayOut = trace ? display : nullptr;
    return trace;
}

void ZTTraceStylesPrprtDlg::UpdateFromActiveView() { UpdateFromView(ActiveDisplay()); }

void ZTTraceStylesPrprtDlg::UpdateFromView(zt::ui::View* view)
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    ZTTrace* trace = display && channel_ ? display->FindTrace(channel_) : nullptr;
    // A view that is no display, or does not show this channel, leaves the page as it was.
    if (!trace || !isCreated())
        return;
    SetMethod(trace->GetDrawStyle());
    SetConnectDotsCheck(trace->GetConnectDots());
    const bool decimated = display->GetViewKind() == ZTViewKind::DecDisplay;
    enableItem(ControlId{kMethodId}, !decimated);
    enableItem(ControlId{kConnectDotsId}, !decimated);

    // The radios matter only where the trigger lies outside the shown data (or the data is a
    // sub-range, whose start is not the record's).
    int64_t length = channel_->GetPreTriggerSamples() + channel_->GetPostTriggerSamples();
    // Record -1 stands for all records, so the range covers them together: 200 samples before and
    // 800 after the trigger make 1000, and 5 records make 5000.
    if (trace->GetCurrentRecord() == -1)
        length *= channel_->GetRecordCount();
    const double t0 = channel_->SampleIndexToTime(0);
    const double t1 = channel_->SampleIndexToTime(length);
    const bool subRange = dynamic_cast<ZTSubBuffer*>(channel_->GetBuffer()) != nullptr;
    // Time 0 is the trigger, and the product is positive only when both ends lie on the same side
    // of it. From -0.2 to 0.8 it is -0.16 and the radios are hidden; from 0.1 to 0.9 it is 0.09
    // and they are shown. An end exactly at 0 counts as inside.
    const bool showAlign = t0 * t1 > 0.0 || subRange;
    showItem(ControlId{kAlignStartId}, showAlign);
    showItem(ControlId{kAlignTriggerId}, showAlign);
    const int alignment = trace->GetTimeAlignment();
    // Both radios are set explicitly; an alignment other than 0 or 1 leaves both unchecked.
    checkItem(ControlId{kAlignStartId}, alignment == 1 ? 1 : 0);
    checkItem(ControlId{kAlignTriggerId}, alignment == 0 ? 1 : 0);

    const bool shade = trace->GetDisplayFlag(2) != 0;
    checkItem(ControlId{kRangeShadeId}, shade ? 1 : 0);
    showItem(ControlId{kAlphaId}, shade);
    // The position is set even while the slider is hidden, so it is right as soon as the range
    // shade is switched on.
    if (auto* alpha = dynamic_cast<zt::ui::Slider*>(item(kAlphaId)))
        alpha->setPos(trace->GetAlpha());
}

// Any draw style other than 1 shows as "Mean".
void ZTTraceStylesPrprtDlg::SetMethod(int drawStyle)
{
    if (auto* method = dynamic_cast<zt::ui::ComboBox*>(item(kMethodId)))
        method->setCurSel(drawStyle == 1 ? 1 : 0);
}

void ZTTraceStylesPrprtDlg::SetConnectDotsCheck(bool on) { checkItem(ControlId{kConnectDotsId}, on ? 1 : 0); }

void ZTTraceStylesPrprtDlg::OnMethod()
{
    auto* method = dynamic_cast<zt::ui::ComboBox*>(item(kMethodId));
    // A combo box without a selection answers a negative index, which must not reach the trace as
    // a draw style.
    if (ZTTrace* trace = ActiveTrace(); trace && method && method->getCurSel() >= 0)
        trace->SetDrawStyle(method->getCurSel());
}

void ZTTraceStylesPrprtDlg::OnConnectDots()
{
    if (ZTTrace* trace = ActiveTrace())
        trace->SetConnectDots(isItemChecked(ControlId{kConnectDotsId}) == 1);
}

void ZTTraceStylesPrprtDlg::OnAlign(int alignment)
{
    ZTDisplay* display = nullptr;
    if (ZTTrace* trace = ActiveTrace(&display)) {
        trace->SetTimeAlignment(alignment);
        Redraw(display);
    }
}

void ZTTraceStylesPrprtDlg::OnRangeShade()
{
    ZTDisplay* display = nullptr;
    ZTTrace* trace = ActiveTrace(&display);
    if (!trace)
        return;
    const bool on = isItemChecked(ControlId{kRangeShadeId}) == 1;
    // This is the same flag 2 that UpdateFromView reads back; the slider appears or vanishes with
    // it at once, without a full refresh of the page.
    trace->SetDisplayFlag(2, on ? 1 : 0);
    showItem(ControlId{kAlphaId}, on);
    Redraw(display);
}

void ZTTraceStylesPrprtDlg::OnAlphaScroll(int code, int pos)
{
    ZTDisplay* display = nullptr;
    ZTTrace* trace = ActiveTrace(&display);
    auto* alpha = dynamic_cast<zt::ui::Slider*>(item(kAlphaId));
    if (!trace || !alpha)
        return;
    // As with Win32 scroll messages, only the two thumb codes carry a position. For line, page and
    // end steps pos is not meaningful, so the slider itself is asked.
    const bool carried = code == zt::ui::sb::ThumbTrack || code == zt::ui::sb::ThumbPosition;
    trace->SetAlpha(static_cast<uint8_t>(carried ? pos : alpha->getPos()));
    Redraw(display);
}

// The colour belongs to the channel and not to a trace, so this works without an active display.
// When there is no dialog service the present colour is set again, as after a cancel.
void ZTTraceStylesPrprtDlg::OnColor()
{
    if (!channel_)
        return;
    uint32_t color = channel_->GetColor();
    if (zt::ui::UiServices* ui = zt::ui::uiServices())
        color = ui->chooseColor(color).value_or(color);
    // A cancelled dialog re-applies the present colour, which still tells every view.
    channel_->SetColor(color, true);
}

void ZTTraceStylesPrprtDlg::OnFormat()
{
    ZTDisplay* display = nullptr;
    ZTTrace* trace = ActiveTrace(&display);
    if (!trace)
        return;
    zt::ui::Application* app = zt::ui::Application::instance();
    // The dialog gets the main frame as its parent when there is one and runs without a parent
    // otherwise.
    ZTTraceFormatDlg dlg(app && app->mainFrame() ? static_cast<QWidget*>(app->mainFrame()) : nullptr);
    dlg.backgroundColor = display->GetBackgroundColor();
    // channel_ needs no test here, as ActiveTrace finds a trace only when it is set.
    dlg.penColor = channel_->GetColor();
    // A trace may hold width 0, which the dialog does not offer, so it opens as 1. After "Apply"
    // the trace then has width 1 even if no width was clicked.
    dlg.penWidth = trace->GetPenWidth() == 0 ? 1 : trace->GetPenWidth();
    const int style = trace->GetPenStyle();
    dlg.penStyle = style >= 1 && style <= 4 ? style : 0;
    // The clicks changed only the dialog's own fields, so leaving here on a cancel keeps the trace
    // as it was.
    if (dlg.doModal() != zt::ui::kIdOk)
        return;
    // The dialog lives on the stack of this method, so its fields can still be read after doModal
    // has returned.
    trace->SetPenWidth(dlg.penWidth);
    trace->SetPenStyle(dlg.penStyle >= 1 && dlg.penStyle <= 4 ? dlg.penStyle : 0);
    Redraw(display);
}
